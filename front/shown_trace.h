// The trace line both windows write once they are up: each control's screen rectangle and the client area.
#pragma once

#include <map>
#include <string>

#include "toolkit/dialog_units.h"

// {"shown":{"ID":[x,y,w,h],...},"client":[x,y,w,h]}, without the newline.
inline std::string ShownTraceLine(const std::map<int, PixelRect>& rects, const PixelRect& client) {
  auto json = [](const PixelRect& r) {
    return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "]";
  };
  std::string line = "{\"shown\":{";
  bool first = true;
  for (const auto& [id, r] : rects) {
    line += (first ? "\"" : ",\"") + std::to_string(id) + "\":" + json(r);
    first = false;
  }
  return line + "},\"client\":" + json(client) + "}";
}
