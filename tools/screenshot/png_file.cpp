/*
 * Moves pictures between memory and PNG files with libpng's simplified API, always as packed 8-bit
 * RGB. Both directions report failure through their result and an optional message that starts
 * with the path asked for, never the temporary name.
 */
#include "tools/screenshot/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace screenshot {

bool writePng(const std::string& path, const platform::RgbImage& image, std::string* error) {
    // The pixel vector goes to libpng as raw bytes, so padding in Rgb would shift the colours.
    static_assert(sizeof(platform::Rgb) == 3, "pixels are stored as packed RGB triples");
    const std::string temporary = path + ".tmp";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, temporary.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        if (error != nullptr) *error = path + ": " + png.message;
        png_image_free(&png);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno is read before std::remove, which may overwrite it.
        if (error != nullptr) *error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<platform::RgbImage> readPng(const std::string& path, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        if (error != nullptr) *error = path + ": " + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    // Set after the header is read, since that call fills in the file's own format; the change
    // asks libpng to convert to three bytes a pixel, which is what the buffer below holds.
    png.format = PNG_FORMAT_RGB;
    platform::RgbImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        if (error != nullptr) *error = path + ": " + png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

}  // namespace screenshot
