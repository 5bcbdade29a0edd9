// The scrolling credits descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void ScrollCreditsDesc_Register();
