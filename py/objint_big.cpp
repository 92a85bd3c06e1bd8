// Values of int objects on the heap (integers beyond the small-int range). Until the
// arbitrary-precision layer is added every int value is a small int, so no int record
// exists yet and these accessors cannot be reached.

#include "py/obj.h"

zy_int_t zy_obj_int_get_checked(zy_obj_t self_in) {
    (void)self_in;
    zy_assert(!"no int records without the arbitrary-precision layer");
    return 0;
}

zy_int_t zy_obj_int_get_truncated(zy_obj_t self_in) { return zy_obj_int_get_checked(self_in); }

zy_float_t zy_obj_int_as_float(zy_obj_t self_in) {
    return (zy_float_t)zy_obj_int_get_checked(self_in);
}
