// Marks a function whose subsystem is not built yet. The function keeps its
// real signature and its callers' contract; the marker prints
// "least form: NAME" the first time it runs. scripts/least-forms lists them.
#pragma once

void LeastForm_Report(const char* name);

#define LEAST_FORM(name)                  \
  do {                                    \
    static bool least_form_seen_ = false; \
    if (!least_form_seen_) {              \
      least_form_seen_ = true;            \
      LeastForm_Report(name);             \
    }                                     \
  } while (0)
