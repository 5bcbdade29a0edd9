// The text manager's font settings descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void GLTextMgrDesc_Register();
