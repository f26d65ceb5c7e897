// Working structures of the visit loop that make a realization cheap: they
// select and search exactly as the plain list and ring walk would.
#pragma once

namespace catfield {

struct VisitWorkspace {
  int placeholder;
};

}  // namespace catfield
