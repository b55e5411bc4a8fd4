// The one place the mesh loaders run RapidJSON's parser. RapidJSON 1.1 advances its internal stack
// pointers from null before their first allocation: harmless, but clang's pointer-overflow check
// flags it, so CMake builds this file (and only it) without that check.
#include "mesh/jsonDocument.h"

bool parseJsonDocument(const char* text, size_t size, rapidjson::Document* doc) {
  doc->Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(text, size);
  return !doc->HasParseError();
}
