#pragma once
// The start-up chain against a real kestrova-backend on 127.0.0.1 (reached through a FaultGate), with the
// version record at 122 and a game-info record, the game's client set up as the program does, and a second,
// independent client to look at what the backend stored.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackendProcess.h"
#include "FaultGate.h"
#include "OverlayFixture.h"
#include "platform/cloud/Client.h"

class ChainFixture : public OverlayFixture {
 protected:
  testing_support::TempDir serverDir;
  std::string target;
  std::unique_ptr<backend_test::BackendProcess> server;
  std::unique_ptr<FaultGate> gate;
  std::unique_ptr<cloud::Client> client;

  // The store kind ("sqlite" or "postgresql") and extra server settings; set before SetUp runs.
  std::string storeKind = "sqlite";
  std::map<std::string, std::string> serverEnv;

  void SetUp() override;
  void TearDown() override;

  void SetRecord(const std::string& className, const std::string& id, const std::string& fieldsJson);
  // A restart of the game: a new world and client; the save file stays.
  void RestartGame();
  // Makes the overlay, which starts the chain, and runs until it is initialized (or the time is up).
  bool StartAndFinish(double seconds = 20);
  SVStateUI* StartChain();

  // The account's "UserClass" record as the backend holds it, read by a client of its own.
  struct Stored {
    std::string userId;
    cloud::Record record;
  };
  std::optional<Stored> StoredAccount();
  // User names the backend knows, from the operator's list.
  std::vector<std::string> BackendUsers();
  // The account id and password in the save store.
  std::string Svid() const;

 private:
  std::unique_ptr<cloud::Client> inspector_;
  void MakeClient();
};
