# cmake -DOUTPUT=file.cpp -DNAMES="A|B" -DFILES="a|b" -P embed_files.cmake:
# writes a source that defines each NAME as a std::string_view of its
# file's bytes, so that a binary carries the files it serves.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Made by the build from the page's files.\n#include <string_view>\n\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR bytes "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND text "namespace {\nconst unsigned char k${name}[] = {${hex} 0};\n}\n")
  string(APPEND text "extern const std::string_view ${name};\n"
                     "const std::string_view ${name}(reinterpret_cast<const char*>(k${name}), ${bytes});\n\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
