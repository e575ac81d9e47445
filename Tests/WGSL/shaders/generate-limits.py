#!/usr/bin/env python3
"""Writes the limit data files of the static-check tests, each one step beyond the compiler's limit.

Run from any directory: python3 Tests/WGSL/shaders/generate-limits.py. The output is checked in beside
this script; rerunning it must not change any file.
"""
import os

here = os.path.dirname(os.path.abspath(__file__))


def write(name, text):
    with open(os.path.join(here, name), "w", newline="\n") as out:
        out.write(text)


# Blocks nested 129 deep: one level beyond the deepest nesting the parser accepts (128).
depth = 129
write("limits-brace-enclosed.wgsl",
      "// Compound statements nested beyond the parser's recursion limit.\n"
      "@compute @workgroup_size(1) fn main() {\n" + "{" * depth + "}" * depth + "\n}\n")

# A composite type nested 16 levels (the limit is 15).
levels = 16
write("limits-composite-type.wgsl",
      "// A type nested one level deeper than composite types may be.\n"
      "var<private> nested: " + "array<" * levels + "f32" + ", 1>" * levels + ";\n")

# A constant array built from 2048 constant elements (the limit is 2047).
elements = 2048
write("limits-const-array.wgsl",
      "// A constant array of one element more than a constant array may hold.\n"
      "const values = array(" + ", ".join(str(i % 10) for i in range(elements)) + ");\n")

# A function of 256 parameters (the limit is 255).
parameters = 256
write("limits-function-parameters.wgsl",
      "// A function of one parameter more than a function may have.\n"
      "fn f(" + ", ".join("p%d: i32" % i for i in range(parameters)) + ") { }\n")

# A structure of 1024 members (the limit is 1023).
members = 1024
write("limits-struct-members.wgsl",
      "// A structure of one member more than a structure may have.\n"
      "struct S {\n" + "".join("  m%d: i32,\n" % i for i in range(members)) + "}\n")

# A switch with 1024 case selector values (the limit is 1023).
selectors = 1024
write("limits-switch-case.wgsl",
      "// A switch with one case selector value more than a switch may have.\n"
      "@compute @workgroup_size(1) fn main() {\n  var x = 0i;\n  switch x {\n"
      + "".join("    case %d: { x = %d; }\n" % (i, i) for i in range(selectors))
      + "    default: { }\n  }\n}\n")
