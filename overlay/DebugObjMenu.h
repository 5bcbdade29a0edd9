// The debug object menu. The game leaves it without behaviour: every call is
// accepted and does nothing.
#pragma once

struct DebugMenuEntry {
  const char* text;
  int value;
};

class DebugObjMenu {
 public:
  typedef void (*MenuCB)(void* context);
  typedef void (*EntryCB)(void* context, int index);
  typedef void (*SelectCB)(void* context, int value);

  static void Create() {}
  static void Destroy() {}
  static void Register(MenuCB, MenuCB, EntryCB, SelectCB, void*) {}
  static void RegisterDefaultMenu(const DebugMenuEntry*, SelectCB) {}
  static void Update(float) {}
  static void Render() {}
};
