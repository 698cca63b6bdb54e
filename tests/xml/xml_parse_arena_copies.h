// Deletes of the parser's nodes of every kind, made with the standard heap
// by code built without inlining: the program then holds this file's own
// copies of the parser classes' deleting destructors (see
// tests/CMakeLists.txt).
#pragma once

namespace sk {

void deleteNodesOfEveryKindHere();

}  // namespace sk
