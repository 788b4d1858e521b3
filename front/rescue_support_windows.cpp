// The Windows host cannot run a rescue yet: the rescue fills the image's working file in place through a
// second handle and resumes it (OPEN_ALWAYS), and this host creates image files only afresh and unshared.
#include "front/rescue_support.h"

std::string RescueUnsupported() {
  return "--rescue: this Windows build cannot rescue a failing store yet; use the Linux build";
}
