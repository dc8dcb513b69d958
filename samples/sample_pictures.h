#pragma once
// The pictures of the sample scenario, in resource order: three backgrounds of colour bands that
// differ in every picture (so any mix of two shows), the grey rule of the wipe, dark at the
// top-left corner, and a character sprite with soft edges. Drawn here for the sample's writer and
// for the tests that look at the window.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/image/image.h"

namespace vell::samples {

inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

// The archive beside the scenario that holds the pictures, in resource order.
inline constexpr char kSampleArchive[] = "sample.iar";

// Resource indexes of the pictures.
inline constexpr std::int32_t kRulePicture = 3;
inline constexpr std::int32_t kCharacterPicture = 4;

// Backgrounds 0-2, the rule and the character.
std::vector<std::shared_ptr<image::Image>> samplePictures();

// A 120 x 200 ARGB picture: a figure whose edges are partly transparent.
std::shared_ptr<image::Image> drawSampleCharacter();

}  // namespace vell::samples
