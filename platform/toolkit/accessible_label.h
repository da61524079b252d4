#pragma once

namespace fathomer {

// Makes every ValueLabel answer assistive technology with its accessible name
// and, through a text interface, the text it shows. Idempotent; needed before
// the first label is asked for.
void offerLabelTextToAssistiveTechnology();

} // namespace fathomer
