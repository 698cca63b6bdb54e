#!/bin/sh
# The XML writer against Python's parsers, an independent reading of XML:
# Python writes documents (ElementTree and minidom, with mixed content,
# escapes, comments and texts outside ASCII), xml_resave loads each and
# saves it through our writer, and Python must read our text back to the
# same tree: tags, attributes, texts and comments, white space that only
# indents left aside. A comment XML cannot hold must be refused, leaving
# no file.
#   tests/xml_reference/check_xml_reference.sh <build-dir>
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../../scripts/wine-env.sh"
tool="$build/bin/xml_resave.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "check_xml_reference: $*" >&2; failures=$((failures + 1)); }
win() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

mkdir -p "$work/in" "$work/out"
python3 - "$work/in" <<'PY' || fail "could not write the reference documents"
import random, sys, os
import xml.etree.ElementTree as ET
from xml.dom import minidom

out = sys.argv[1]
rng = random.Random(16)
words = ["alpha", "b&c", "<tag>", "say \"hi\"", "it's", "\u00e9t\u00e9", "\u20ac 5", "\U0001F600",
         "a > b", "x", "  padded  ", "line\nbreak", "tab\there", "\u00fcber", "&amp;"]
attr_words = [w for w in words if "\n" not in w and "\t" not in w]
names = ["Row", "Cell", "Data", "ss:Data", "n\u00e9", "item", "B", "Font"]

def text():
    return rng.choice(words) + (" " + rng.choice(words) if rng.random() < 0.5 else "")

def grow(element, depth):
    for i in range(rng.randint(0, 3)):
        element.set("a%d" % i, rng.choice(attr_words))
    if depth > 3:
        if rng.random() < 0.7:
            element.text = text()
        return
    mixed = rng.random() < 0.4
    if mixed:
        element.text = text()
    for _ in range(rng.randint(0, 4)):
        if rng.random() < 0.15:
            child = ET.Comment(" note %d " % rng.randint(0, 99))
            element.append(child)
        else:
            child = ET.SubElement(element, rng.choice(names).replace(":", "_"))
            grow(child, depth + 1)
        if mixed and rng.random() < 0.6:
            child.tail = text()

for n in range(24):
    root = ET.Element("root")
    grow(root, 0)
    data = ET.tostring(root, encoding="utf-8", xml_declaration=(n % 3 != 0))
    if n % 4 == 1:
        data = minidom.parseString(data).toprettyxml(indent="  ", encoding="utf-8")
    if n % 5 == 2:
        data = b"\xef\xbb\xbf" + data
    with open(os.path.join(out, "doc%02d.xml" % n), "wb") as f:
        f.write(data)
# A table as a spreadsheet program writes it: namespaces, styles, index gaps.
with open(os.path.join(out, "table.xml"), "wb") as f:
    f.write(b'<?xml version="1.0"?>\n<?sheet-program kind="table"?>\n'
            b'<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" '
            b'xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet" '
            b'xmlns:html="http://www.w3.org/TR/REC-html40">\n'
            b' <Styles><Style ss:ID="s21"><Font ss:Bold="1"/></Style></Styles>\n'
            b' <Worksheet ss:Name="Texts"><Table>\n'
            b'  <Row><Cell ss:StyleID="s21"><Data ss:Type="String">Key &amp; \xc3\xa9</Data></Cell>'
            b'<Cell ss:Index="4"><ss:Data ss:Type="String" xmlns="http://www.w3.org/TR/REC-html40">'
            b'<B>bold</B> and <Font html:Color="#FF0000">red</Font> text</ss:Data></Cell></Row>\n'
            b' </Table></Worksheet>\n</Workbook>\n')
PY

cat >"$work/compare.py" <<'PY'
import sys
import xml.etree.ElementTree as ET
from xml.dom import minidom

def read(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    with open(path, "rb") as f:
        parser.feed(f.read())
    return parser.close()

def blank(s):
    return None if s is None or s.strip() == "" else s

def canon(e):
    tag = "#comment" if e.tag is ET.Comment else e.tag
    return (tag, sorted(e.attrib.items()), blank(e.text), [canon(c) + (blank(c.tail),) for c in e])

source, ours = sys.argv[1], sys.argv[2]
a, b = canon(read(source)), canon(read(ours))
if a != b:
    print("trees differ:\n  %r\n  %r" % (a, b))
    sys.exit(1)
minidom.parse(ours)  # a second, independent reading must take it too
with open(ours, "rb") as f:
    data = f.read()
with open(source, "rb") as f:
    declared = f.read().lstrip(b"\xef\xbb\xbf").startswith(b"<?xml ")
if declared != data.startswith(b'<?xml version="1.0"'):
    print("declaration: source %s, ours starts %r" % (declared, data[:40]))
    sys.exit(1)
if not declared and not data.startswith(b"\xef\xbb\xbf"):
    print("no byte-order mark in front of a text without declaration")
    sys.exit(1)
PY

for f in "$work"/in/*.xml; do
    name=$(basename "$f")
    wine "$tool" "$(win "$f")" "$(win "$work/out/$name")" >/dev/null 2>"$work/err" </dev/null
    status=$?
    if [ $status -ne 0 ]; then
        fail "$name: xml_resave exited $status: $(cat "$work/err")"
        continue
    fi
    python3 "$work/compare.py" "$f" "$work/out/$name" >"$work/why" 2>&1 || fail "$name: $(cat "$work/why")"
done

# With the default declaration on, a text without its own declaration
# still reads back to the same tree.
f="$work/in/doc00.xml"
wine "$tool" "$(win "$f")" "$(win "$work/out/default.xml")" --default-declaration >/dev/null 2>&1 </dev/null ||
    fail "--default-declaration: xml_resave failed"
python3 - "$f" "$work/out/default.xml" <<'PY' || fail "the default declaration does not read back"
import sys
import xml.etree.ElementTree as ET
data = open(sys.argv[2], "rb").read()
assert data.startswith(b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>'), data[:60]
assert ET.tostring(ET.parse(sys.argv[1]).getroot()) == ET.tostring(ET.parse(sys.argv[2]).getroot())
PY

# Comments Python's parser refuses to read must not be written either.
for comment in "a--b" "ends-"; do
    printf '<r><!--%s--></r>' "$comment" >"$work/in/bad.xml"
    rm -f "$work/out/bad.xml"
    wine "$tool" "$(win "$work/in/bad.xml")" "$(win "$work/out/bad.xml")" >/dev/null 2>"$work/err" </dev/null
    status=$?
    [ $status -eq 3 ] || fail "comment $comment: exit $status, expected 3 (refused)"
    grep -q "0x80048811" "$work/err" || fail "comment $comment: $(cat "$work/err")"
    [ ! -e "$work/out/bad.xml" ] || fail "comment $comment: a file was written"
done

# A truncated document is reported with its row and column.
printf '<r>\n <a/>\n <b>' >"$work/in/cut.xml"
wine "$tool" "$(win "$work/in/cut.xml")" "$(win "$work/out/cut.xml")" >/dev/null 2>"$work/err" </dev/null
status=$?
[ $status -eq 2 ] || fail "truncated document: exit $status, expected 2"
grep -q "^3 " "$work/err" || fail "truncated document: the error is not on row 3: $(cat "$work/err")"

# Texts of white space alone: the parser keeps them only as CDATA, so the
# writer writes them that way. Saved twice (the second load reads our own
# text), Python must still read every one exactly, in mixed content too.
printf '<r><a><![CDATA[ ]]></a><b><![CDATA[\n]]></b><c><![CDATA[\t \n ]]></c>'\
'<p><i>x</i><![CDATA[ ]]><i>y</i></p><d>  kept  </d></r>' >"$work/in/blank.xml"
wine "$tool" "$(win "$work/in/blank.xml")" "$(win "$work/out/blank1.xml")" >/dev/null 2>&1 </dev/null &&
    wine "$tool" "$(win "$work/out/blank1.xml")" "$(win "$work/out/blank2.xml")" >/dev/null 2>&1 </dev/null ||
    fail "blank texts: xml_resave failed"
python3 - "$work/out/blank2.xml" <<'PY' || fail "blank texts do not read back: $(cat "$work/out/blank2.xml")"
import sys
import xml.etree.ElementTree as ET
from xml.dom import minidom
root = ET.parse(sys.argv[1]).getroot()
got = [root.find(t).text for t in "abcd"]
assert got == [" ", "\n", "\t \n ", "  kept  "], got
p = root.find("p")
assert [i.tail for i in p] == [" ", None], [i.tail for i in p]
minidom.parse(sys.argv[1])
PY

if [ $failures -ne 0 ]; then
    echo "check_xml_reference: $failures failure(s)" >&2
    exit 1
fi
echo "check_xml_reference: all checks passed"
