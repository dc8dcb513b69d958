#pragma once
// The pictures of the sample scenario, in resource order: three backgrounds of colour bands that
// differ in every picture (so any mix of two shows) and the grey rule of the wipe, dark at the
// top-left corner. Drawn here for the sample's writer and for the tests that look at the window.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/image/image.h"

namespace vell::samples {

inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 480;

// The archive beside the scenario that holds the pictures, in resource order.
inline constexpr char kSampleArchive[] = "sample.iar";

std::vector<std::shared_ptr<image::Image>> samplePictures();

}  // namespace vell::samples
