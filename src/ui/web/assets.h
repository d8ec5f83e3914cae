// The files of the pages, built into the program (src/ui/web/assets, turned
// into a table at build time): nothing to install, nothing fetched.
#pragma once

#include <span>
#include <string_view>

namespace vorkii::ui::web {

struct Asset {
  std::string_view path;  // "/hand_pad.html"
  std::string_view contentType;
  std::string_view body;
};

std::span<const Asset> Assets();
// The asset at `path`, or nullptr.
const Asset* FindAsset(std::string_view path);

}  // namespace vorkii::ui::web
