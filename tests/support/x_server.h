// A private X server for a test (Xvfb on a display it picks itself), ready once a client got in.
#pragma once
#include <sys/types.h>

#include <string>

namespace zun::x {

// A window's pixels as the X server on `display` holds them (ImageMagick's import), three bytes
// (R, G, B) a pixel, row by row; width 0 when they could not be read.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
};
Picture pictureOf(const std::string& display, const std::string& window);

class PrivateXServer {
  public:
    // `screen` as Xvfb takes it, e.g. "1280x1024x24".
    explicit PrivateXServer(const std::string& screen);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty once the server takes clients; else why it does not.
    const std::string& why() const { return why_; }
    // ":N", the server's display.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

}  // namespace zun::x
