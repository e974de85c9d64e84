#pragma once
// The player's anonymous account on the cloud backend. The user name is a random id made on the device
// ("svid" in the save store), the password is derived from it, and the backend user links ("exUserClass")
// to one "UserClass" record holding the display name, the login count, the device and name histories and
// a plain copy of the save store ("saveData"). Sign-up progress survives restarts in "signUp" (0 none,
// 1 backend user made, 3 account complete); every later start logs in and updates the record.
//
// Also keeps the difference between the backend's clock and the local one, measured at login.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "backend/SVBehaviour.h"

class SVUser : public SVBehaviour {
 public:
  using TimePoint = cloud::TimePoint;

  static inline SVUser* I = nullptr;
  SVSucceed cbSucceed;
  // Backend clock minus local clock; zero until the first login of the process has finished.
  static inline std::chrono::milliseconds timeShift{0};

  // The first call makes the instance (on a persistent object "SVUser") and logs in; later calls run
  // callback at once when the login has finished, and drop it while one is still under way.
  static void Create(SVSucceed callback);

  // The backend's current time as measured at login (the local clock before it).
  static TimePoint GetRealtime();
  // The current user's "UserClass" record, or a null record.
  cloud::Record GetUserClass() const;
  std::string GetDisplayName() const;
  // Empty for no record; the record's "displayName" (nullopt when it has none).
  static std::optional<std::string> GetDisplayName(const cloud::Record& userClass);
  // Stores the name and grows "dispNameHistory", then saves record and user; callback once both saved.
  void SetDisplayName(const std::string& name, SVSucceed callback);
  // Uploads the plain save JSON into "saveData" without waiting for the result.
  void UpdateSaveData();

  // True once a login (or sign-up) of this process has completed.
  bool loggedIn() const { return loggedIn_; }

  // The password of an account id: its hex digits at index 2..5 times the multiplier, plus the addend.
  static std::string DerivePassword(const std::string& svid);
  // A fresh account id: 32 lowercase hex digits of a random (version 4) GUID.
  static std::string NewSvid();

  ~SVUser() override;
  // Drops the instance and the clock shift (tests).
  static void Reset();

 private:
  void Login();
  void SignUp(const std::string& name, const std::string& pass);
  void SignUp2();
  void SignUp3(cloud::Record user, cloud::Record userClass);
  void Login1(const std::string& name, const std::string& pass);
  void Login2();
  void InitRealtime();
  void Save(SVSucceed callback);
  void Finished();
  // Shows a step's failure on the overlay; true when there was one.
  static bool Failed(const cloud::Result& r);

  cloud::Record userClass_;  // the record made or fetched by the login chain
  bool loggedIn_ = false;
  bool loginOwed_ = false;  // this login's count and history entry wait for a successful save
};
