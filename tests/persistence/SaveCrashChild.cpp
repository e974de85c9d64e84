// Saves the store in a loop until killed: record n holds "n" = n and a pad whose length and text follow
// from n, so a reader can tell a whole record from a mix. Prints "saved n" after each save returns.
#include <cstdio>
#include <string>

#include "persistence/EJSaveData.h"
#include "platform/Log.h"

std::string PadFor(int n) { return std::string(size_t(n * 37 % 700), char('a' + n % 26)); }

int main() {
  Log::SetEcho(false);
  for (int n = 1;; ++n) {
    EJSaveData::SetInt("n", n);
    EJSaveData::SetString("pad", PadFor(n));
    if (!EJSaveData::Save()) {
      std::printf("save failed\n");
      return 1;
    }
    std::printf("saved %d\n", n);
    std::fflush(stdout);
  }
}
