// The signed-in state of the user's account at the online account service
// and the operations that change it: sign-up, sign-in, refresh, sign-out;
// plus the user's friends and the social networks linked to the account.
// It keeps nothing in memory: the account lives in the standard user
// defaults, so it survives restarts, and everything that needs the token,
// user name, e-mail or account id asks for it when it needs it. The token
// is a private key of the defaults: it lives in their private file, never
// in the plain one.
//
// Every request goes through the account-service client
// (servers/JXMyZelkServerConfig.h). Operations that talk to the service
// block the calling thread (never the main thread); notifications are
// posted on that thread with the manager as object. The readers work on
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

typedef struct _xmlNode xmlNode;
class JXCSharingServiceObject;
class JXCUserObject;

inline constexpr std::string_view JXCMyZelkAuthToken = "JXCMyZelkAuthToken";
inline constexpr std::string_view JXCMyZelkUsername = "JXCMyZelkUsername";
inline constexpr std::string_view JXCMyZelkEmailKey = "JXCMyZelkEmailKey";
inline constexpr std::string_view JXCMyZelkAccountID = "JXCMyZelkAccountID";
inline constexpr std::string_view JXCCloudSyncDevice = "JXCCloudSyncDevice";

inline constexpr std::string_view JXCAccountStateDidUpdate = "JXCAccountStateDidUpdate";
inline constexpr std::string_view JXCAccountDidSignIn = "JXCAccountDidSignIn";
inline constexpr std::string_view JXCAccountDidSignOut = "JXCAccountDidSignOut";

class JXAccountManager : public platform::Object {
 public:
  using Users = std::vector<Ref<JXCUserObject>>;
  using SharingServices = std::vector<Ref<JXCSharingServiceObject>>;

  // The one manager of the process, created on first use.
  static Ref<JXAccountManager> sharedManager();

  // The access code the service asks of new accounts. A setting: the
  // environment's ZELK_ACCOUNT_SIGNUP_CODE when set, else the product's
  // code; setSignUpAccessCode() replaces it (an empty text restores that).
  static std::string signUpAccessCode();
  static void setSignUpAccessCode(std::string code);

  // Moves a token stored in the plain defaults file into the private one
  // and keeps it there (the launch calls it; storing a token does too).
  static void keepTokenInPrivateFile();

  // The texts stored under their keys, or nullopt. Signed in exactly while
  // authToken is set.
  std::optional<std::string> authToken() const;
  std::optional<std::string> username() const;
  std::optional<std::string> email() const;
  std::optional<std::string> accountID() const;
  std::optional<std::string> cloudSyncDevice() const;

  // Creates an account and signs it in. Empty on success, else the texts
  // that explain the failure (the service's own, or "Unable to parse
  // response" / "Unable to connect to the Zelk cloud service", localized);
  // any failure leaves nobody signed in. Form values are strictly
  // percent-encoded; a nullopt or empty user name sends none.
  std::vector<std::string> signUpWithUsername(const std::optional<std::string>& username, std::string_view email,
                                              std::string_view password);
  // True when the service accepted the credentials (a 2xx answer whose
  // account document carries a token); otherwise the account data is
  // cleared.
  bool signInWithUser(std::string_view user, std::string_view password);
  // Fetches and stores the account document again. False at once without a
  // token; a failure keeps the stored state.
  bool updateAccountState();
  // Stores an account document's root: needs "username" and "email"
  // children (else nothing changes); a non-empty "authentication-token"
  // replaces the token; "id" and "cloudSyncDevice" attributes are stored or
  // removed. Posts JXCAccountStateDidUpdate when it stored.
  void updateAccountStateWithXMLElement(xmlNode* element);
  // Removes token, e-mail, user name and account id; the cloud-sync device
  // stays.
  void clearAllAccountData();
  // Clears the account and all cookies, reloads the friend requests (which
  // clears them), posts JXCAccountDidSignOut then JXCAccountStateDidUpdate.
  void signOut();

  // Loaded from the service (blocking), sorted by title without regard to
  // case; nullopt when the load fails.
  std::optional<Users> confirmedFriends();
  std::optional<Users> unconfirmedFriends();
  // Both together, sorted; nullopt when the confirmed friends fail (failed
  // sent requests are only left out).
  std::optional<Users> allFriends();
  // The order of the friend lists: titles compared without regard to case.
  static bool userTitleLess(const Ref<JXCUserObject>& a, const Ref<JXCUserObject>& b);
  // The social networks the service offers; none when the load fails.
  SharingServices allSharingServices();
  // Those of them that are linked to the account, in the same order.
  SharingServices linkedSharingServices();

  JXAccountManager();  // use sharedManager()
  ~JXAccountManager() override;

 private:
  // Stores like updateAccountStateWithXMLElement; true when the element
  // itself carried a non-empty token that is now stored.
  bool storeAccountStateFromXMLElement(xmlNode* element);
  std::optional<Users> friendsAtPath(const char* path);
  void post(std::string_view name);
};
