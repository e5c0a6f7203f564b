// Pictures of the screen as PNG files, through libpng.
#pragma once
#include <optional>
#include <string>

#include "platform/render/text_image.h"

namespace screenshot {

// Writes the image as an 8-bit RGB PNG: to a temporary file beside `path`, renamed over it when
// complete, so that a failed run leaves any older picture whole. false with *error on failure.
bool writePng(const std::string& path, const platform::RgbImage& image, std::string* error);

// Reads an RGB or RGBA PNG back (alpha dropped); nullopt with *error when it cannot.
std::optional<platform::RgbImage> readPng(const std::string& path, std::string* error);

}  // namespace screenshot
