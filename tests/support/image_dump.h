#pragma once
// Picture checks for pixel tests: exact comparison of two images and, on a mismatch, the
// expected and actual pictures written as PPM (colour) and PGM (alpha, or the single channel)
// files into the test's output folder, whose paths the failure message names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/image/image.h"

namespace vell::testsupport {

// test-output/<suite>.<test>/ below the working directory, created on demand.
std::filesystem::path testOutputDir();

// Writes the image's memory (origin ignored) as <name>.ppm and, for images with alpha,
// <name>-alpha.pgm; single-byte formats as <name>.pgm. Returns the paths written.
std::string dumpImage(const image::Image& img, const std::string& name);

// Equal when both have the same format and size and every pixel's bytes match.
::testing::AssertionResult imagesEqual(const image::Image& expected, const image::Image& actual,
                                       const std::string& name = "image");

}  // namespace vell::testsupport
