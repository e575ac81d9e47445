#!/usr/bin/env python3
# Writes a seed corpus for StaticCheckFuzzer: the WGSL texts of the checking stage's unit tests (their
# string literals, adjacent pieces joined), of the type-checking cases and of the sample shaders.
#   Fuzz/static_check_seeds.py OUTPUT_DIR
#   StaticCheckFuzzer -dict=Fuzz/wgsl.dict CORPUS_DIR OUTPUT_DIR
import glob
import hashlib
import os
import re
import sys

tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
output = sys.argv[1]
os.makedirs(output, exist_ok=True)

sources = sorted(glob.glob(os.path.join(tree, 'UnitTests/WGSLChecking/*')))
sources.append(os.path.join(tree, 'Tests/WGSL/TypeCheckingTests.cpp'))
literal = re.compile(r'R"(\w*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)


def unescape(text):
    try:
        return bytes(text, 'latin-1').decode('unicode_escape').encode('latin-1')
    except (UnicodeDecodeError, UnicodeEncodeError):
        return text.encode('latin-1', 'replace')


texts = []
for path in sources:
    code = open(path, encoding='latin-1').read()
    current, end = None, -1
    for match in literal.finditer(code):
        value = match.group(2).encode('latin-1') if match.group(2) is not None else unescape(match.group(3))
        if current is not None and not code[end:match.start()].strip():
            current += value
        else:
            if current is not None:
                texts.append(current)
            current = value
        end = match.end()
    if current is not None:
        texts.append(current)
# Only what looks like a module or a body, not the expected messages.
texts = [text for text in texts if len(text) >= 8 and (b';' in text or b'{' in text or b'fn ' in text)]
for path in sorted(glob.glob(os.path.join(tree, 'Tests/WGSL/shaders/*'))):
    texts.append(open(path, 'rb').read())
for text in texts:
    with open(os.path.join(output, hashlib.sha1(text).hexdigest()), 'wb') as seed:
        seed.write(text)
print(len(set(texts)), 'seeds in', output)
