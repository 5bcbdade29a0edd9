// Character body simulation descriptor types.
#pragma once

// Once, from the root job's descriptor registration.
void PersonSimDesc_Register();
