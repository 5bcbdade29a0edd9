// The built-in functions every script can call, and position tables. A
// built-in that reports misuse writes no result; an argument the caller did
// not pass reads as nil.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/SysRand.h"
#include "script/ScriptMgr.h"
#include "script/TimerFunction.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

namespace {

constexpr u32 kKeyX = 0x8CDC1683;      // "x"
constexpr u32 kKeyY = 0xFBDB2615;      // "y"
constexpr u32 kKeyZ = 0x62D277AF;      // "z"
constexpr u32 kKeyAngle = 0x00814509;  // "angle"
constexpr float kDegToRad = 0.017453292f;

const VM::VarType* Arg(int i, int nargs) {
  static const VM::VarType kNil = {VM::TYPE_NIL, 0, 0};
  return i < nargs ? VM::GetStack(i) : &kNil;
}

float FieldNumber(const VM::VMObject* table, u32 key) {
  const VM::VarType* v = table ? VM::GetTableVar(table, key) : nullptr;
  return v && VM::IsNumber(v) ? VM::GetNumber(v) : 0.0f;
}

// The game's scripts print for their authors; a shipped run stays quiet, and
// --script-print lets a run (and the tests that read its log) hear them.
void DPrint(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (!DScriptMgr::mbPrintToLog) return;
  std::string line;
  char number[32];
  for (int i = 0; i < nargs; ++i) {
    const VM::VarType* v = Arg(i, nargs);
    if (i) line += ' ';
    switch (v->type) {
      case VM::TYPE_STRING: {
        const char* text = VM::StringText(VM::ValueObject(v));
        line += text ? text : "";
        break;
      }
      case VM::TYPE_NUMBER:
        std::snprintf(number, sizeof number, "%g", double(VM::GetNumber(v)));
        line += number;
        break;
      case VM::TYPE_NIL:
        line += "nil";
        break;
      case VM::TYPE_BOOL:
        line += VM::GetBool(v) ? "true" : "false";
        break;
      case VM::TYPE_USERDATA:
        std::snprintf(number, sizeof number, "0x%08X", unsigned(VM::GetUserdata(v)));
        line += number;
        break;
      default:
        line += '<' + std::string(VM::TypeName(v->type)) + '>';
        break;
    }
  }
  OSReportPlain("script %u ms: %s\n", unsigned(DScriptMgr::mvTimestamp), line.c_str());
}

void DRandom(int, int retSlot) { VM::ReturnNumber(retSlot, static_cast<float>(SysRand_Next() % 10001) * 0.0001f); }

void DIRandom(int nargs, int retSlot) {
  const VM::VarType* max = Arg(0, nargs);
  if (!VM::IsNumber(max)) {
    VM::Error("Syntax is irandom(max)");
    return;
  }
  s32 n = 0;
  if (!VMNativeArgs_Int(max, &n)) return;
  if (n <= 0) {
    VM::Error("Parameter to irandom, must be a integer greater than 0");
    return;
  }
  // Small ranges use eleven draws per value so the low bits of the generator
  // do not decide alone.
  const int r = n <= 10 ? SysRand_Next() % (n * 11) / 11 + 1 : SysRand_Next() % n + 1;
  VM::ReturnNumber(retSlot, static_cast<float>(r));
}

void DTimestamp(int, int retSlot) { VM::ReturnNumber(retSlot, static_cast<float>(DScriptMgr::mvTimestamp) / 1000.0f); }

void DCrc32(int nargs, int retSlot) {
  const VM::VarType* name = Arg(0, nargs);
  const VM::VMObject* string = name->type == VM::TYPE_STRING ? VM::ValueObject(name) : nullptr;
  const char* text = string ? VM::StringText(string) : nullptr;
  if (!text) {
    VM::Error("DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
    return;
  }
  const Ostvale::Crc32 id(text);  // folds case itself: no copy, any length
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(id, text);
  VM::ReturnUserdata(retSlot, id.GetValue());
}

void DVDist(int nargs, int retSlot) {
  const VM::VarType* a = Arg(0, nargs);
  const VM::VarType* b = Arg(1, nargs);
  const VM::VMObject* ta = VM::IsTable(a) ? VM::GetTable(a) : nullptr;
  const VM::VMObject* tb = VM::IsTable(b) ? VM::GetTable(b) : nullptr;
  if (!ta || !tb) {
    VM::Error("DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)");
    return;
  }
  V_t pa, pb;
  DScriptMgr::Table2PosAngle(ta, &pa, nullptr);
  DScriptMgr::Table2PosAngle(tb, &pb, nullptr);
  const float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
  VM::ReturnNumber(retSlot, std::sqrt(dx * dx + dy * dy + dz * dz));
}

// An operand of mod: a value of another kind is read as its payload's float,
// as the remainder is still computed once the syntax line is said. A payload
// that is no whole number an integer holds (NaN, a float past 2^31) gives no
// remainder; the line already said why.
bool ModOperand(const VM::VarType* v, s32* out) {
  if (VM::IsNumber(v)) return VMNativeArgs_Int(v, out);
  const double payload = double(VM::GetNumber(v));
  if (!(payload > double(INT_MIN) - 1.0 && payload < double(INT_MAX) + 1.0)) return false;
  *out = s32(payload);
  return true;
}

void DMod(int nargs, int retSlot) {
  const VM::VarType* a = Arg(0, nargs);
  const VM::VarType* b = Arg(1, nargs);
  if (!VM::IsNumber(a) || !VM::IsNumber(b)) VM::Error("DScriptMgr::DMod, Error, syntax is mod(number, number)");
  s32 dividend = 0, divisor = 0;
  if (!ModOperand(a, &dividend) || !ModOperand(b, &divisor)) return;
  if (divisor == 0) {
    VM::Error("DScriptMgr::DMod, Error, mod(%d, 0) has no result", dividend);
    return;
  }
  const int r = divisor == -1 ? 0 : dividend % divisor;
  VM::ReturnNumber(retSlot, static_cast<float>(r));
}

void DFMod(int nargs, int retSlot) {
  const VM::VarType* a = Arg(0, nargs);
  const VM::VarType* b = Arg(1, nargs);
  if (!VM::IsNumber(a) || !VM::IsNumber(b)) VM::Error("DScriptMgr::DFMod, Error, syntax is fmod(number, number)");
  VM::ReturnNumber(retSlot, std::fmod(VM::GetNumber(a), VM::GetNumber(b)));
}

// A timer counts its repeats in 16 bits: a count past them is kept at the
// nearest end (32767 firings, or fire forever) and said, and the timer made.
// A NaN has no nearest end: said as no whole number, no timer.
bool RepeatCount(const VM::VarType* value, s16* out) {
  const float count = VM::IsNumber(value) ? VM::GetNumber(value) : 0.0f;
  if (VM::IsNumber(value) && (count >= float(SHRT_MAX) + 1.0f || count <= float(SHRT_MIN) - 1.0f)) {
    *out = count > 0.0f ? s16(SHRT_MAX) : s16(SHRT_MIN);
    VM::Error("DScriptMgr::DCreateTimer, repeat count %g is past what a timer counts; it is kept at %d", double(count),
              int(*out));
    return true;
  }
  s32 whole = 0;
  if (!VMNativeArgs_Int(value, &whole, SHRT_MIN, SHRT_MAX)) return false;
  *out = s16(whole);
  return true;
}

void DCreateTimer(int nargs, int retSlot) {
  const VM::VarType* fn = Arg(0, nargs);
  VM::VMObject* function = VM::IsFunction(fn) ? VM::GetFunction(fn) : nullptr;
  if (!function) {
    VM::Error("DScriptMgr::DCreateTimer, Error, syntax is createtimer(function, interval, repeat)");
    return;
  }
  s16 repeat16 = 0;
  if (!RepeatCount(Arg(2, nargs), &repeat16)) return;
  TimerFunction* timer =
      new TimerFunction(function, VM::GetNumber(Arg(1, nargs)), repeat16, DScriptMgr::mvPauseRefCount > 0);
  if (!timer || !DynArray_Add(DScriptMgr::mpTimerFuncs, &timer)) {
    delete timer;
    VM::Error("DScriptMgr::DCreateTimer, Error, no room for another timer");
    return;
  }
  VM::ReturnTable(retSlot, timer->GetTarnikTable());
}

void DPrintStats(int, int) { VM::PrintStats(); }

void DResetStats(int, int) { VM::ResetStats(); }

void IgnoreVar(int, VM::VarType*, void*) {}

void DPrintAllVars(int, int) { VM::VarCall(IgnoreVar, nullptr); }

}  // namespace

void DScriptMgr::RegisterBuiltins() {
  AddFunction("print", -1, DPrint, nullptr, "*");
  AddFunction("random", 0, DRandom, nullptr, "");
  AddFunction("irandom", 1, DIRandom, nullptr, "a");
  AddFunction("timestamp", 0, DTimestamp, nullptr, "");
  AddFunction("crc32", 1, DCrc32, nullptr, "a");
  AddFunction("vdist", 2, DVDist, nullptr, "aa");
  AddFunction("mod", 2, DMod, nullptr, "aa");
  AddFunction("fmod", 2, DFMod, nullptr, "aa");
  AddFunction("createtimer", 3, DCreateTimer, nullptr, "fnn");
  AddFunction("tarnik_printstats", 0, DPrintStats, nullptr, "");
  AddFunction("tarnik_resetstats", 0, DResetStats, nullptr, "");
  AddFunction("tarnik_printallvars", 0, DPrintAllVars, nullptr, "");
  AddFunction("iscreated", 1, TarnikObject::DIsCreated, nullptr, "a");
  AddFunction("istable", 1, TarnikObject::DIsTable, nullptr, "a");
  AddFunction("isuserdata", 1, TarnikObject::DIsUserdata, nullptr, "a");
  AddFunction("pausescripttimer", 1, TarnikObject::DPauseScriptTimer, nullptr, "a");
}

// ---- Position tables ------------------------------------------------------------

void DScriptMgr::Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle) {
  // A missing or non-number field reads as 0.
  position->x = FieldNumber(table, kKeyX);
  position->y = FieldNumber(table, kKeyY);
  position->z = FieldNumber(table, kKeyZ);
  if (angle) *angle = FieldNumber(table, kKeyAngle) * kDegToRad;
}

VM::VMObject* DScriptMgr::PosAngle2Table(const V_t* position, float angle) {
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  VM::VarType v;
  const u32 keys[4] = {kKeyX, kKeyY, kKeyZ, kKeyAngle};
  const float values[4] = {position->x, position->y, position->z, angle};
  for (int i = 0; i < 4; ++i) {
    VM::SetNumber(&v, values[i]);
    VM::SetTableVar(table, keys[i], &v);
  }
  return table;
}
