// Makes the store, then uses the cipher for the first time (its first save), changes a value and ends:
// with "explicit" it saves through EJSaveData::Shutdown before returning, as every program does at its end;
// without, it returns with the change unsaved. Either way the process must end cleanly.
#include <cstring>

#include "persistence/EJSaveData.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
  Log::SetEcho(false);
  EJSaveData::SetInt("n", 1);  // makes the store
  if (!EJSaveData::Save()) return 1;
  EJSaveData::SetInt("n", 2);
  if (argc > 1 && std::strcmp(argv[1], "explicit") == 0) EJSaveData::Shutdown();
  return 0;
}
