// Test helpers for the glTF importer: builds small documents with their binary buffer, writes them as
// .gltf + .bin or as .glb, and packs a multi-buffer sample into a one-buffer GLB.
#pragma once
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gltftest {

inline std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

inline void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// A GLB container: header, JSON chunk padded with spaces, BIN chunk (when not empty) padded with zeros.
inline std::string glb(std::string json, std::string bin) {
  while (json.size() % 4) json.push_back(' ');
  while (bin.size() % 4) bin.push_back('\0');
  std::string out = "glTF";
  put32(out, 2);
  put32(out, (uint32_t)(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
  put32(out, (uint32_t)json.size());
  out += "JSON";
  out += json;
  if (!bin.empty()) {
    put32(out, (uint32_t)bin.size());
    out.append("BIN\0", 4);
    out += bin;
  }
  return out;
}

// One buffer built piece by piece: each piece gets its own buffer view and accessor.
struct Doc {
  std::string bin;
  std::vector<std::string> views;
  std::vector<std::string> accessors;

  // Appends bytes (4-byte aligned) as a new view and accessor; returns the accessor index.
  int add(const void* data, size_t bytes, int componentType, const char* type, int count, int stride = 0) {
    while (bin.size() % 4) bin.push_back('\0');
    size_t offset = bin.size();
    bin.append((const char*)data, bytes);
    std::string view =
        "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(bytes);
    if (stride) view += ",\"byteStride\":" + std::to_string(stride);
    views.push_back(view + "}");
    accessors.push_back("{\"bufferView\":" + std::to_string(views.size() - 1) +
                        ",\"componentType\":" + std::to_string(componentType) + ",\"type\":\"" + type +
                        "\",\"count\":" + std::to_string(count) + "}");
    return (int)accessors.size() - 1;
  }
  template <typename T>
  int add(const std::vector<T>& v, int componentType, const char* type, int components) {
    return add(v.data(), v.size() * sizeof(T), componentType, type, (int)(v.size() / components));
  }
  int floats(const std::vector<float>& v, const char* type, int components) { return add(v, 5126, type, components); }

  // The whole document: asset, the one buffer (with uri when given), views, accessors, then `members`
  // (further top-level members, e.g. "nodes": [...], "meshes": [...]).
  std::string json(const std::string& members, const std::string& uri = "") const {
    std::string s = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{";
    if (!uri.empty()) s += "\"uri\":\"" + uri + "\",";
    s += "\"byteLength\":" + std::to_string(bin.size()) + "}],\"bufferViews\":[";
    for (size_t i = 0; i < views.size(); i++) s += (i ? "," : "") + views[i];
    s += "],\"accessors\":[";
    for (size_t i = 0; i < accessors.size(); i++) s += (i ? "," : "") + accessors[i];
    s += "]";
    if (!members.empty()) s += "," + members;
    return s + "}";
  }
};

// Reads a .gltf with its buffer files and returns a GLB holding one buffer: the buffers concatenated
// (4-byte aligned) and every buffer view moved onto it. Empty when a buffer cannot be read.
inline std::string packAsGlb(const std::string& gltfPath) {
  std::string folder = gltfPath.substr(0, gltfPath.find_last_of('/') + 1);
  rapidjson::Document doc;
  std::string text = readBytes(gltfPath);
  doc.Parse(text.c_str());
  if (doc.HasParseError() || !doc.HasMember("buffers")) return "";
  std::string bin;
  std::vector<size_t> starts;
  for (auto& b : doc["buffers"].GetArray()) {
    while (bin.size() % 4) bin.push_back('\0');
    starts.push_back(bin.size());
    std::string bytes = readBytes(folder + b["uri"].GetString());
    if (bytes.size() < b["byteLength"].GetUint()) return "";
    bin += bytes.substr(0, b["byteLength"].GetUint());
  }
  auto& a = doc.GetAllocator();
  for (auto& v : doc["bufferViews"].GetArray()) {
    unsigned buffer = v.HasMember("buffer") ? v["buffer"].GetUint() : 0;
    size_t offset = (v.HasMember("byteOffset") ? v["byteOffset"].GetUint() : 0) + starts[buffer];
    v.RemoveMember("byteOffset");
    v.AddMember("byteOffset", (unsigned)offset, a);
    v["buffer"].SetUint(0);
  }
  rapidjson::Value buffers(rapidjson::kArrayType), one(rapidjson::kObjectType);
  one.AddMember("byteLength", (unsigned)bin.size(), a);
  buffers.PushBack(one, a);
  doc["buffers"] = buffers;
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  doc.Accept(writer);
  return glb(out.GetString(), bin);
}

}  // namespace gltftest
