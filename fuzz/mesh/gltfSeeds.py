#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_gltf (JSON text, a zero byte, the buffer bytes) and fuzz_glb (GLB
containers): small documents of our own covering every attribute, skins, animations and node records.
Run from anywhere: python3 fuzz/mesh/gltfSeeds.py
With --samples <testdata/gltf> <folder> it instead writes seeds made from the shared sample models into
<folder>/fuzz_gltf and <folder>/fuzz_glb (outside the repository), each buffer packed into one."""
import glob
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Doc:
    def __init__(self):
        self.bin = b""
        self.views = []
        self.accessors = []

    def add(self, fmt, values, component, kind, count, stride=0):
        while len(self.bin) % 4:
            self.bin += b"\0"
        data = struct.pack("<" + fmt * len(values), *values)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if stride:
            view["byteStride"] = stride
        self.bin += data
        self.views.append(view)
        self.accessors.append({"bufferView": len(self.views) - 1, "componentType": component,
                               "type": kind, "count": count})
        return len(self.accessors) - 1

    def document(self, **members):
        doc = {"asset": {"version": "2.0"}, "buffers": [{"byteLength": len(self.bin)}],
               "bufferViews": self.views, "accessors": self.accessors}
        doc.update(members)
        return json.dumps(doc, separators=(",", ":")).encode()


def glb(text, binary):
    while len(text) % 4:
        text += b" "
    while len(binary) % 4:
        binary += b"\0"
    body = struct.pack("<I", len(text)) + b"JSON" + text
    if binary:
        body += struct.pack("<I", len(binary)) + b"BIN\0" + binary
    return b"glTF" + struct.pack("<II", 2, 12 + len(body)) + body


def triangle(d, index_format="H", index_type=5123):
    d.add("f", [0, 0, 0, 1, 0, 0, 0, 1, 0], 5126, "VEC3", 3)
    d.add(index_format, [0, 1, 2], index_type, "SCALAR", 3)


def seeds():
    out = {}

    d = Doc()
    triangle(d)
    out["triangle"] = (d.document(nodes=[{"mesh": 0}],
                                  meshes=[{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}]), d.bin)

    d = Doc()
    triangle(d, "B", 5121)
    uv = d.add("f", [0.25, 0.25, 1, 0, 0, 1], 5126, "VEC2", 3)
    color = d.add("B", [255, 0, 51, 255, 0, 255, 0, 128, 0, 0, 255, 0], 5121, "VEC4", 3)
    normal = d.add("f", [0, 0, 1] * 3, 5126, "VEC3", 3)
    joints = d.add("B", [0, 1, 0, 0] * 3, 5121, "VEC4", 3)
    weights = d.add("H", [65535, 0, 0, 0, 30000, 30000, 0, 0, 0, 0, 0, 0], 5123, "VEC4", 3)
    out["attributes"] = (d.document(
        nodes=[{"children": [1], "matrix": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1]},
               {"mesh": 0, "rotation": [0, 0, 0.70710677, 0.70710677], "scale": [1, 2, 1]}],
        meshes=[{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": uv, "COLOR_0": color,
                                                "NORMAL": normal, "JOINTS_0": joints, "WEIGHTS_0": weights},
                                 "indices": 1, "mode": 4}]}]), d.bin)

    d = Doc()
    triangle(d)
    joints = d.add("H", [0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0], 5123, "VEC4", 3)
    weights = d.add("f", [1, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 1, 0, 0], 5126, "VEC4", 3)
    ibm = d.add("f", [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -5, 0, 1,
                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -5, 0, 1], 5126, "MAT4", 2)
    times = d.add("f", [0, 0.5, 1], 5126, "SCALAR", 3)
    rotations = d.add("f", [0, 0, 0, 1, 0, 0, 0.70710677, 0.70710677, 0, 0, 1, 0], 5126, "VEC4", 3)
    moves = d.add("f", [1, 0, 0, 1, 1, 0, 1, 2, 0], 5126, "VEC3", 3)
    out["skin"] = (d.document(
        nodes=[{"mesh": 0, "skin": 0, "translation": [3, 0, 0]}, {"children": [2]},
               {"translation": [1, 0, 0]}, {"children": [1], "translation": [0, 5, 0]}],
        meshes=[{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": joints, "WEIGHTS_0": weights},
                                 "indices": 1}]}],
        skins=[{"inverseBindMatrices": ibm, "joints": [1, 2], "skeleton": 1}],
        animations=[{"samplers": [{"input": times, "output": rotations},
                                  {"input": times, "output": moves, "interpolation": "STEP"}],
                     "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}},
                                  {"sampler": 1, "target": {"node": 2, "path": "translation"}}]}]), d.bin)

    d = Doc()
    # Positions and normals interleaved in one strided view; 32-bit indices.
    d.bin = struct.pack("<24f", 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1)
    d.views.append({"buffer": 0, "byteOffset": 0, "byteLength": 96, "byteStride": 24})
    d.accessors += [{"bufferView": 0, "componentType": 5126, "type": "VEC3", "count": 4},
                    {"bufferView": 0, "byteOffset": 12, "componentType": 5126, "type": "VEC3", "count": 4}]
    idx = d.add("I", [0, 1, 2, 2, 1, 3], 5125, "SCALAR", 6)
    d.accessors.append({"componentType": 5126, "type": "VEC3", "count": 4,
                        "sparse": {"count": 1, "indices": {"bufferView": 0, "componentType": 5121},
                                   "values": {"bufferView": 0}}})
    out["strided"] = (d.document(
        nodes=[{"name": "quad", "mesh": 0, "camera": 0}],
        meshes=[{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": idx, "material": 0,
                                 "targets": [{"POSITION": 3}]}], "weights": [0.5]}],
        materials=[{"pbrMetallicRoughness": {"baseColorFactor": [1, 0.5, 0.25, 1],
                                             "baseColorTexture": {"index": 0, "texCoord": 0}},
                    "normalTexture": {"index": 0, "scale": 0.5}, "alphaMode": "MASK", "doubleSided": True}],
        textures=[{"sampler": 0, "source": 0}], samplers=[{"magFilter": 9728, "wrapS": 33071}],
        images=[{"uri": "grass.png", "mimeType": "image/png"}],
        cameras=[{"type": "perspective", "perspective": {"aspectRatio": 1.5, "yfov": 0.8, "znear": 0.1}},
                 {"type": "orthographic", "orthographic": {"xmag": 2, "ymag": 2, "zfar": 10, "znear": 1}}]),
        d.bin)
    return out


def packed(gltf_path):
    """The sample's JSON with its buffers concatenated into one, and those bytes."""
    folder = os.path.dirname(gltf_path)
    with open(gltf_path, "rb") as f:
        doc = json.load(f)
    binary, starts = b"", []
    for b in doc.get("buffers", []):
        while len(binary) % 4:
            binary += b"\0"
        starts.append(len(binary))
        with open(os.path.join(folder, b["uri"]), "rb") as f:
            binary += f.read()[: b["byteLength"]]
    for v in doc.get("bufferViews", []):
        v["byteOffset"] = v.get("byteOffset", 0) + starts[v.get("buffer", 0)]
        v["buffer"] = 0
    doc["buffers"] = [{"byteLength": len(binary)}]
    return json.dumps(doc, separators=(",", ":")).encode(), binary


def from_samples(samples, out):
    for kind in ("fuzz_gltf", "fuzz_glb"):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for path in sorted(glob.glob(os.path.join(samples, "*", "glTF", "*.gltf"))):
        name = os.path.splitext(os.path.basename(path))[0]
        text, binary = packed(path)
        if len(text) + len(binary) > 16384:
            continue  # keep the seeds small enough for the fuzzer's input size
        with open(os.path.join(out, "fuzz_gltf", name + ".gltfin"), "wb") as f:
            f.write(text + b"\0" + binary)
        with open(os.path.join(out, "fuzz_glb", name + ".glb"), "wb") as f:
            f.write(glb(text, binary))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--samples":
        from_samples(sys.argv[2], sys.argv[3])
        return
    for name, (text, binary) in seeds().items():
        with open(os.path.join(HERE, "corpus", "fuzz_gltf", name + ".gltfin"), "wb") as f:
            f.write(text + b"\0" + binary)
        with open(os.path.join(HERE, "corpus", "fuzz_glb", name + ".glb"), "wb") as f:
            f.write(glb(text, binary))


if __name__ == "__main__":
    main()
