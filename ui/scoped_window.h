// Owners of a window and of a menu on the paths that make them: a window or
// menu made early and not yet handed on is destroyed when a later step
// fails, and `release` hands it on once everything succeeded. Movable, not
// copyable. Destroying keeps GetLastError intact, so the failure that
// caused the clean-up is the one the caller sees.
#pragma once

#include "win/scoped_resource.h"

namespace sk {

using ScopedWindow = ScopedResource<WindowTraits>;
using ScopedMenu = ScopedResource<MenuTraits>;

}  // namespace sk
