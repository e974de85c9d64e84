// Fuzzes the save loader: the first byte picks the layer. Even: the input is a whole file (BOM, Base64,
// cipher, JSON). Odd: the input is the decrypted plain text, so the JSON reader sees shapes that random
// cipher text would never decrypt to; it is also encrypted and read back as a file, which must then agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persistence/Crypt.h"
#include "persistence/EJSaveData.h"
#include "platform/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Log::SetEcho(false);
    Crypt::SetKey16("0123456789abrW5e");
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  using Base = EJSaveData::SaveDataBase;
  try {
    if (data[0] % 2 == 0) {
      SaveDictionary loaded = Base::ParseFile(input);
      // Whatever loads must save and load back to the same entries.
      if (Base::ParseFile(Base::FileBytes(loaded)).Entries() != loaded.Entries()) std::abort();
    } else {
      SaveDictionary loaded = Base::ParseJson(input);
      std::string json = Base::JsonOf(loaded);
      if (Base::ParseJson(json).Entries() != loaded.Entries()) std::abort();
      if (Base::ParseFile(Base::FileBytes(loaded)).Entries() != loaded.Entries()) std::abort();
    }
  } catch (const SaveLoadError&) {
  }
  Log::Clear();
  return 0;
}
