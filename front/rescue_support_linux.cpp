// The Linux host runs a rescue: its working file is filled in place beside the output layer's handle.
#include "front/rescue_support.h"

std::string RescueUnsupported() { return {}; }
