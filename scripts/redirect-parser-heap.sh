#!/bin/sh
# Gives the XML parser's objects their own operator new and delete
# (xml/xml_parse_arena.h says why and what makes it sound), and refuses to
# write objects where the renaming would not hold.
#
#   redirect-parser-heap.sh OBJCOPY OBJDUMP NM OUT-DIR OBJECT...
#
# Each OBJECT is copied into OUT-DIR under its own name with
#   - the plain operator new (_Znwj) renamed xmlParserNew, the plain and
#     sized operator delete (_ZdlPv, _ZdlPvj) xmlParserDelete and
#     xmlParserDeleteSized;
#   - in the parser's reading code (tinyxmlparser), the walk from a node
#     to its document (TiXmlNode::GetDocument) renamed xmlParserGetDocument;
#   - every deleting destructor of a parser class (_ZN<n>TiXml...D0Ev) that
#     is a shared (COMDAT) copy made the object's own local code, so the
#     parser's virtual tables hold the parser's copies, never one of another
#     object with the same name (a copy elsewhere would free with the
#     standard delete); one the parser defines once stays as it is.
# Then it checks that the renamed new is called only from the parser's own
# functions that make node objects (no shared inline or template copy, which
# the linker could pick for other code, and no string storage), that no
# other form of operator new or delete is left (but the array pair, which
# the parser's file reading uses with itself), and that no shared deleting
# destructor is left shared, called from another object or global.
set -eu
objcopy=$1 objdump=$2 nm=$3 out=$4
shift 4
mkdir -p "$out"
# The functions whose `new` makes a node or an attribute.
node_makers='^__ZN9TiXmlNode8IdentifyEPKc13TiXmlEncoding$|^__ZN12TiXmlElement5ParseEPKcP16TiXmlParsingData13TiXmlEncoding$|^__ZN12TiXmlElement9ReadValueEPKcP16TiXmlParsingData13TiXmlEncoding$|^__ZNK[0-9]+TiXml[A-Za-z]+5CloneEv$|^__ZN17TiXmlAttributeSet12FindOrCreateE'
# Deleting destructors of the parser's classes defined as shared (COMDAT)
# copies, which another object may define too and the linker may pick
# instead: each object's own copy is made its local code.
shared_d0() {
  "$objdump" -h "$@" 2>/dev/null |
    sed -n 's/.*(COMDAT \(__ZN[0-9]*TiXml[A-Za-z]*D0Ev\) [0-9]*)$/\1/p' | sort -u
}
status=0
for object in "$@"; do
  target=$out/$(basename "$object")
  map=$target.symbols
  {
    echo "__Znwj _xmlParserNew"
    echo "__ZdlPv _xmlParserDelete"
    echo "__ZdlPvj _xmlParserDeleteSized"
    case $(basename "$object") in
      tinyxmlparser.*) echo "__ZNK9TiXmlNode11GetDocumentEv _xmlParserGetDocument" ;;
    esac
  } >"$map"
  # Each such copy: its code and unwind sections made ordinary sections
  # (no longer COMDAT, so never dropped for another object's copy) under
  # a name of their own, and its symbol local, so this object's calls and
  # virtual tables bind to it.
  own=""
  for d0 in $(shared_d0 "$object"); do
    name=${d0#_}
    own="$own --localize-symbol $d0"
    own="$own --set-section-flags .text\$$name=alloc,load,readonly,code,contents"
    own="$own --rename-section .text\$$name=.text\$xmlParserOwn$name"
    if "$objdump" -h "$object" | grep -q " \.eh_frame\\\$$name "; then
      own="$own --set-section-flags .eh_frame\$$name=alloc,load,readonly,data,contents"
      own="$own --rename-section .eh_frame\$$name=.eh_frame\$xmlParserOwn$name"
    fi
  done
  # shellcheck disable=SC2086
  "$objcopy" --redefine-syms="$map" $own "$object" "$target"
  rm -f "$map"

  left=$( ("$nm" "$target" | awk '{print $NF}' | grep -E '^__Z(nw|dl)'
    shared_d0 "$target"
    "$nm" "$target" | awk '$1 == "U" || $2 == "T" {print $NF}' | grep -E '^__ZN[0-9]+TiXml[A-Za-z]+D0Ev$' |
      grep -Fx "$(shared_d0 "$@")") || true)
  case $(basename "$object") in
    tinyxmlparser.*)
      if ! "$nm" "$target" | grep -q ' U _xmlParserGetDocument$'; then
        left="$left (no call of xmlParserGetDocument)"
      fi ;;
  esac
  if [ -n "$left" ]; then
    echo "redirect-parser-heap: $(basename "$object") still names: $left" >&2
    status=1
  fi
  # Every call of the renamed new: its section must be the object's own
  # code (not a COMDAT copy) and its function one of the node makers.
  "$objdump" -h "$target" | awk '/^ *[0-9]+ /{name=$2; getline; if ($0 ~ /LINK_ONCE/) print name}' >"$target.comdat"
  "$objdump" -dr "$target" | awk -v comdat="$target.comdat" '
    BEGIN { while ((getline line < comdat) > 0) shared[line] = 1 }
    /^Disassembly of section / { section = $4; sub(/:$/, "", section) }
    /^[0-9a-f]+ <.*>:$/ { fn = $2; sub(/^</, "", fn); sub(/>:$/, "", fn); sub(/\.cold$/, "", fn) }
    /DISP32[ \t]+_xmlParserNew$/ { print (section in shared ? "shared" : "own"), fn }' >"$target.calls"
  rm -f "$target.comdat"
  if grep -q '^shared ' "$target.calls"; then
    echo "redirect-parser-heap: $(basename "$object"): shared copies call the renamed new:" >&2
    grep '^shared ' "$target.calls" >&2
    status=1
  fi
  if awk '{print $2}' "$target.calls" | grep -vE "$node_makers" >"$target.others"; then
    echo "redirect-parser-heap: $(basename "$object"): functions other than the node makers call the renamed new:" >&2
    sort -u "$target.others" >&2
    status=1
  fi
  rm -f "$target.calls" "$target.others"
  if [ "$status" -ne 0 ]; then
    rm -f "$target"
    exit 1
  fi
done
