# Writes OUTPUT, a C++ file that holds the files ASSETS (a comma-separated
# list of paths under DIR) as the table of ui/web/assets.h, each with its
# content type. In a page, a line "<!-- include NAME -->" is replaced by the
# file NAME of DIR, so that pages can share markup.
string(REPLACE "," ";" ASSETS "${ASSETS}")
set(table "")
set(arrays "")
set(index 0)
foreach(name IN LISTS ASSETS)
  set(source "${DIR}/${name}")
  if(name MATCHES "\\.html$")
    file(READ "${source}" text)
    string(REGEX MATCHALL "<!-- include [A-Za-z0-9_.]+ -->" includes "${text}")
    if(includes)
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "<!-- include ([A-Za-z0-9_.]+) -->" "\\1" part "${line}")
        file(READ "${DIR}/${part}" partText)
        string(REGEX REPLACE "\n$" "" partText "${partText}")
        string(REPLACE "${line}" "${partText}" text "${text}")
      endforeach()
      set(source "${OUTPUT}.page")
      file(WRITE "${source}" "${text}")
    endif()
  endif()
  file(READ "${source}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  get_filename_component(ext "${name}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".json")
    set(type "application/json; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "no content type for ${name}")
  endif()
  string(APPEND arrays "const unsigned char kData${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\", {reinterpret_cast<const char*>(kData${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/ui/web/assets by cmake/embed_assets.cmake: do not edit.
#include \"ui/web/assets.h\"

namespace vorkii::ui::web {

namespace {
${arrays}
const Asset kAssets[] = {
${table}};
}  // namespace

std::span<const Asset> Assets() { return kAssets; }

const Asset* FindAsset(std::string_view path) {
  for (const Asset& a : kAssets)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace vorkii::ui::web
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp" "${OUTPUT}.page")
