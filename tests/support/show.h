// Changes what a model shows, as a poll does: the whole display assigned at
// once, with one announcement.
#pragma once

#include "model/model.h"

#include <functional>

namespace quelvo::test {

inline void show(Model& m, const std::function<void(Display&)>& change) {
    Display d = m.display();
    change(d);
    m.setDisplay(d);
}

}  // namespace quelvo::test
