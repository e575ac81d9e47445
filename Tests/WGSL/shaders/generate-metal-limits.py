#!/usr/bin/env python3
"""Writes the limit data files of the Metal compilation tests, each just beyond a size limit that
preparation or generation enforces.

Run from any directory: python3 Tests/WGSL/shaders/generate-metal-limits.py. The output is checked in beside
this script; rerunning it must not change any file.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))


def write(name, text):
    with open(os.path.join(here, name), "w", newline="\n") as out:
        out.write(text)


# Each variable is an array<f32, 256>: 1024 bytes.
def declarations(prefix, count, form):
    return "".join(form % (prefix, i) for i in range(count))


def uses(prefix, count):
    return "".join("    %s%d[%d] = f32(%d);\n" % (prefix, i, i % 256, i) for i in range(count)) + \
        "    output = " + " + ".join("%s%d[%d]" % (prefix, i, i % 256) for i in range(count)) + ";\n"


# 33 function variables of 1024 bytes: 33792 bytes, beyond the 32768 bytes one function may hold.
count = 33
write("limits-function-vars.wgsl",
      "// Function variables of 33792 bytes together, beyond the 32768 bytes one function may hold.\n"
      "@group(0) @binding(0) var<storage, read_write> output: f32;\n\n"
      "@compute @workgroup_size(1)\nfn main() {\n"
      + declarations("v", count, "    var %s%d: array<f32, 256>;\n") + uses("v", count) + "}\n")

# 33 private variables of 1024 bytes: beyond the 32768 bytes of the private address space.
write("limits-private-vars.wgsl",
      "// Private variables of 33792 bytes together, beyond the 32768 bytes of the private address space.\n"
      "@group(0) @binding(0) var<storage, read_write> output: f32;\n\n"
      + declarations("p", count, "var<private> %s%d: array<f32, 256>;\n")
      + "\n@compute @workgroup_size(1)\nfn main() {\n" + uses("p", count) + "}\n")

# 17 workgroup variables of 1024 bytes: beyond the 16384 bytes of workgroup storage the tests configure.
count = 17
write("limits-workgroup-vars.wgsl",
      "// Workgroup variables of 17408 bytes together, beyond the 16384 bytes of workgroup storage.\n"
      "@group(0) @binding(0) var<storage, read_write> output: f32;\n\n"
      + declarations("w", count, "var<workgroup> %s%d: array<f32, 256>;\n")
      + "\n@compute @workgroup_size(1)\nfn main() {\n" + uses("w", count) + "}\n")
