// JSON text to a RapidJSON document for the mesh loaders: one parse entry with the flags they share.
#pragma once
#include <cstddef>

#include <rapidjson/document.h>

// Parses size bytes of text, stopping at the end of the root value (anything after it is ignored).
// The parse is iterative, so deep nesting cannot exhaust the call stack. False on a syntax error, with
// doc->GetErrorOffset() telling where.
bool parseJsonDocument(const char* text, size_t size, rapidjson::Document* doc);
