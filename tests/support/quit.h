#pragma once

// Quit, as the window runs it when clicked, with the recording toolkit.

#include "fakes/fake_toolkit.h"
#include "forms/form1.h"

#include <gtest/gtest.h>

namespace testrig {

// The recording toolkit's end request throws; it is caught here at once,
// since unwinding through the Qt event loop that delivered the click would
// skip Qt's own clean-up. The real toolkit ends the process at this point, so
// the state the test sees right after is the state the program ends in.
inline void quit(fathomer::Form1& form, fathomer::RecordingToolkit& toolkit) {
    const int before = toolkit.endRequests;
    try {
        form.Command4_Click();
    } catch (const fathomer::ProgramEnded&) {
    }
    EXPECT_EQ(toolkit.endRequests, before + 1) << "Quit ends the program";
}

} // namespace testrig
