# Turns model entry files into static bundle entries (run at build time):
#   cmake -DDATA_DIR=dir -DENTRIES="name|name|..." -DSYMBOL=kName -DHEADER=path.h
#         -DOUT=file.cc -P embed_model.cmake
# Each entry's name is its path below DATA_DIR.
string(REPLACE "|" ";" ENTRIES "${ENTRIES}")
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
  file(READ "${DATA_DIR}/${entry}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "alignas(4) const uint8_t kEntry${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${entry}\", kEntry${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated at build time from the model files; do not edit.
#include \"${HEADER}\"

namespace research_vision {
namespace {
${body}}  // namespace

const StaticBundleEntry ${SYMBOL}[] = {
${table}};

}  // namespace research_vision
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
