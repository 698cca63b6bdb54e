// The C header's numbers and record are the toolkit's own: checked where
// both are seen, when this file compiles.
#include "dll/slotkeep.h"
#include "ui/drag_field.h"
#include "ui/image_button.h"
#include "ui/panel.h"
#include "ui/rollout.h"

#include <cstddef>

// Compared at compile time, so a number changed on one side only stops the build instead of making
// a C caller send a message the toolkit takes for another.
static_assert(SK_FIELD_SET_VALUE == sk::kFieldSetValue && SK_FIELD_GET_VALUE == sk::kFieldGetValue &&
                  SK_FIELD_DRAG_STARTING == sk::kFieldDragStarting &&
                  SK_FIELD_DRAG_CHANGED == sk::kFieldDragChanged &&
                  SK_FIELD_DRAG_UNCHANGED == sk::kFieldDragUnchanged &&
                  SK_FIELD_EDIT_CHANGE == sk::kFieldEditChange && SK_FIELD_CHANGED == sk::kFieldChanged,
              "the drag field's messages");
// SK_ROLLOUT_EXPAND pairs with kRolloutToggle: the names differ, the values must not.
static_assert(SK_MAY_PAN == sk::kMayPan && SK_ROLLOUT_IS_EXPANDED == sk::kRolloutIsExpanded &&
                  SK_ROLLOUT_SHOW == sk::kRolloutShow && SK_ROLLOUT_EXPAND == sk::kRolloutToggle &&
                  SK_ROLLOUT_CHANGED == sk::kRolloutChanged,
              "the panel's and the roll-out's messages");
// Equal size alone would still pass if two members of the same size changed places, so the offsets
// are compared too, down to the value type within the drag field's part.
static_assert(sizeof(sk_control_binding) == sizeof(sk::ControlBinding) &&
                  offsetof(sk_control_binding, value_pointer) == offsetof(sk::ControlBinding, valuePointer) &&
                  offsetof(sk_control_binding, kind) == offsetof(sk::ControlBinding, kind) &&
                  offsetof(sk_control_binding, part.drag_field.value_type) ==
                      offsetof(sk::ControlBinding, dragField.valueType),
              "the binding record");
