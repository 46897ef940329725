/*
 * Signs the user up, in and out of the cloud account and reads friends and sharing services from
 * it. The account lives in the user defaults, not in members: storeAccountStateFromXMLElement
 * writes it from a service reply, clearAllAccountData removes it, and the getters read it afresh.
 * Sign-up and sign-in share one pattern: clear cookies, post the form, check the reply, store it,
 * and wipe the stored account if no token came out of it. Changes are announced through the
 * notification center after the values are written.
 */
#include "servers/JXAccountManager.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/JXCContainer.h"
#include "core/JXCDataLoader.h"
#include "core/JXCHTTPCookieStorageAdditions.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCUserObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountSignIn.h"
#include "servers/JXMyZelkServerConfig.h"

namespace {

// The access code the service's sign-up form takes.
constexpr std::string_view kDefaultSignUpAccessCode = "zelkcloudsignups";

// Guards the sign-up code set at run time, which is shared by the whole process.
std::mutex gSignUpCodeMutex;
std::optional<std::string> gSignUpCode;

std::optional<std::string> stored(std::string_view key) {
  return platform::UserDefaults::standard().stringForKey(key);
}

// An absent value removes the key, so a value of an earlier reply does not survive beside the new
// ones.
void storeOrRemove(std::string_view key, const std::optional<std::string>& value) {
  auto& defaults = platform::UserDefaults::standard();
  if (value)
    defaults.setString(key, *value);
  else
    defaults.removeObject(key);
}

bool isSuccess(std::int32_t status) { return status >= 200 && status <= 299; }

// Visits the given node, its later siblings and everything below them, and adds the texts in
// document order. A null node adds nothing.
void collectErrors(const xmlNode* node, std::vector<std::string>& errors) {
  for (; node; node = node->next) {
    if (!JXCXMLAdditions::isElement(node)) continue;
    if (JXCXMLAdditions::name(node) == "error") errors.push_back(JXCXMLAdditions::stringValue(node));
    collectErrors(node->children, errors);
  }
}

// Two texts "a" and "b" give "(a, b)"; an empty list gives "()".
std::string joined(const std::vector<std::string>& texts) {
  std::string out = "(";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += texts[i];
  }
  return out + ")";
}

bool titleLess(const Ref<JXCUserObject>& a, const Ref<JXCUserObject>& b) {
  std::string x = a->title().value_or(std::string());
  std::string y = b->title().value_or(std::string());
  // Compares byte by byte without regard to case, so "Alice" comes before "bob". A missing title
  // counts as empty and sorts first. The casts matter because std::tolower is undefined for
  // negative values, which a plain char can hold for non-ASCII bytes.
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
    return std::tolower(static_cast<unsigned char>(l)) < std::tolower(static_cast<unsigned char>(r));
  });
}

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

}  // namespace

bool JXAccountManager::userTitleLess(const Ref<JXCUserObject>& a, const Ref<JXCUserObject>& b) {
  return titleLess(a, b);
}

JXAccountManager::JXAccountManager() = default;
JXAccountManager::~JXAccountManager() = default;

Ref<JXAccountManager> JXAccountManager::sharedManager() {
  // Created on first use and not freed, so the manager stays usable while static objects are
  // destroyed at exit.
  static Ref<JXAccountManager>* manager = new Ref<JXAccountManager>(makeRef<JXAccountManager>());
  return *manager;
}

std::string JXAccountManager::signUpAccessCode() {
  std::lock_guard lock(gSignUpCodeMutex);
  // A code set by the program wins over the environment, which wins over the built-in default. An
  // empty environment variable counts as unset.
  if (gSignUpCode) return *gSignUpCode;
  const char* fromEnvironment = std::getenv("ZELK_ACCOUNT_SIGNUP_CODE");
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  return std::string(kDefaultSignUpAccessCode);
}

void JXAccountManager::setSignUpAccessCode(std::string code) {
  std::lock_guard lock(gSignUpCodeMutex);
  // An empty code takes the override away, so signUpAccessCode falls back to the environment or
  // the default.
  if (code.empty())
    gSignUpCode.reset();
  else
    gSignUpCode = std::move(code);
}

void JXAccountManager::keepTokenInPrivateFile() {
  platform::UserDefaults::standard().keepInPrivateFile(JXCMyZelkAuthToken);
}

std::optional<std::string> JXAccountManager::authToken() const { return stored(JXCMyZelkAuthToken); }
std::optional<std::string> JXAccountManager::username() const { return stored(JXCMyZelkUsername); }
std::optional<std::string> JXAccountManager::email() const { return stored(JXCMyZelkEmailKey); }
std::optional<std::string> JXAccountManager::accountID() const { return stored(JXCMyZelkAccountID); }
std::optional<std::string> JXAccountManager::cloudSyncDevice() const { return stored(JXCCloudSyncDevice); }

void JXAccountManager::post(std::string_view name) {
  platform::NotificationCenter::defaultCenter().post(name, selfRef<JXAccountManager>());
}

// ---- Sign-up, sign-in, refresh, sign-out

std::vector<std::string> JXAccountManager::signUpWithUsername(const std::optional<std::string>& username,
                                                              std::string_view email, std::string_view password) {
  // Cookies go before the request is made, so that none of an earlier session travels with it.
  JXCHTTPCookieStorageAdditions::clearAllCookies();
  const std::string cannotConnect = platform::localizedString("Unable to connect to the Zelk cloud service");
  const std::string cannotParse = platform::localizedString("Unable to parse response");

  // An empty list is how the caller recognizes success, so each failing branch below has to add at
  // least one text.
  std::vector<std::string> result;
  bool signedIn = false;
  auto request = JXMyZelkServerConfig::sharedInstance()->URLRequestForPath("../users.xml");
  if (!request) {
    result.push_back(cannotConnect);
  } else {
    request->setHTTPMethod("POST");
    // Every value strictly encoded: a password with "&", "=", "+" or "%"
    // must reach the service as typed.
    std::string body = "email=" + JXCStringAdditions::URLEncodedString(email) +
                       "&password=" + JXCStringAdditions::URLEncodedString(password) +
                       "&beta_password=" + JXCStringAdditions::URLEncodedString(signUpAccessCode());
    if (username && !username->empty()) body += "&username=" + JXCStringAdditions::URLEncodedString(*username);
    request->setHTTPBody(bytesOf(body));

    auto loader = makeRef<JXCDataLoader>(*request, nullptr, username, std::string(password), 0, std::nullopt);
    loader->load();
    if (!loader->loaded()) {
      result.push_back(cannotConnect);
    } else {
      auto data = loader->data();
      // A reply without a body goes to the parser as empty bytes.
      auto document = JXCXMLDocument::withData(data ? *data : platform::Bytes());
      if (!document) {
        result.push_back(cannotParse);
      } else {
        // The error texts are collected before the status is looked at, so a refusal such as 422
        // with two error elements returns the service's own two reasons instead of the general
        // message.
        collectErrors(document->rootElement(), result);
        if (!result.empty()) {
          JXCLOG("Errors: %@", joined(result));
        } else if (!isSuccess(loader->statusCode())) {
          // A refusal without reasons is still no account.
          JXCLOG("Sign-up failed with status %d", loader->statusCode());
          result.push_back(cannotConnect);
        } else if (storeAccountStateFromXMLElement(document->rootElement())) {
          signedIn = true;
          post(JXCAccountDidSignIn);
          post(JXCAccountStateDidUpdate);
        } else {
          // An answer without a token signs nobody in: never report it as success.
          result.push_back(cannotParse);
        }
      }
    }
  }
  // Needed even when nothing was signed in before: a reply with a name and an email but no token
  // has already stored those two. It also means that a failed sign-up removes an account stored
  // earlier.
  if (!signedIn) clearAllAccountData();
  return result;
}

namespace {

// The sign-in under way (one at a time: the account is one), for a cancel.
std::mutex signInMutex;
// Held weakly: signInWithUser owns the loader, and this reference just lets cancel() find it.
// signInMutex guards it and the flag below.
WeakRef<JXCDataLoader> signInLoader;
bool signInCancelled = false;
// Where signInWithUser puts why it failed, when JXAccountSignIn asks.
thread_local platform::Error* signInError = nullptr;

}  // namespace

bool JXAccountSignIn::signIn(std::string_view user, std::string_view password, platform::Error* error) {
  // The error pointer reaches signInWithUser through a thread-local, which works because the call
  // below runs on this same thread. It is reset afterwards, so a later direct call to
  // signInWithUser does not write through a stale pointer.
  signInError = error;
  const bool signedIn = JXAccountManager::sharedManager()->signInWithUser(user, password);
  signInError = nullptr;
  return signedIn;
}

void JXAccountSignIn::cancel() {
  Ref<JXCDataLoader> loader;
  {
    std::lock_guard lock(signInMutex);
    loader = signInLoader.lock();
    // The flag is set just when a sign-in is registered, so a cancel with none under way has no
    // effect on the next one.
    if (loader) signInCancelled = true;
  }
  // Called without the lock, which signInWithUser needs once load() returns. The local reference
  // keeps the loader alive until then.
  if (loader) loader->cancel();
}

bool JXAccountManager::signInWithUser(std::string_view user, std::string_view password) {
  platform::Error* error = signInError;
  JXCHTTPCookieStorageAdditions::clearAllCookies();
  bool signedIn = false;
  // These starting values are the answer when no request could be built; each later branch
  // replaces them.
  JXAccountSignInError failure = JXAccountSignInUnreachable;
  std::string reason = "no request could be made";
  auto request = JXMyZelkServerConfig::sharedInstance()->URLRequestForPath("../users/sign_in.xml");
  if (request) {
    request->setHTTPMethod("POST");
    auto loader = makeRef<JXCDataLoader>(*request, nullptr, std::string(user), std::string(password));
    {
      std::lock_guard lock(signInMutex);
      signInCancelled = false;  // a cancel of an earlier sign-in is no cancel of this one
      signInLoader = loader;
    }
    // Runs without signInMutex held, otherwise JXAccountSignIn::cancel could not get at the loader
    // until the load was over.
    loader->load();
    bool cancelled;
    {
      std::lock_guard lock(signInMutex);
      // The flag also catches a cancel that arrives after load() has returned but before this lock
      // is taken.
      cancelled = signInCancelled || loader->wasCancelled();
      signInCancelled = false;
      signInLoader.reset();
    }
    const int status = loader->statusCode();
    // A cancel is tested first and outranks whatever the service answered, even a success.
    if (cancelled) {
      failure = JXAccountSignInCancelled;
      reason = "cancelled";
    } else if (!loader->loaded()) {
      // Credentials turned down at the challenge end the load unfinished.
      failure = loader->authorized() ? JXAccountSignInUnreachable : JXAccountSignInRefused;
      reason = loader->authorized() ? "no answer" : "credentials refused";
    } else if (status >= 400 && status <= 499) {
      // An error document (401, 422, ...) is no account state.
      JXCLOG("Sign-in refused with status %d", status);
      failure = JXAccountSignInRefused;
      reason = platform::format("status %d", status);
    } else if (!isSuccess(status)) {
      // Reached for any status outside 200 to 299 that is not a 4xx, such as 500, so the caller
      // can tell a failing service from refused credentials.
      JXCLOG("Sign-in failed with status %d", status);
      failure = JXAccountSignInServiceFailed;
      reason = platform::format("status %d", status);
    } else {
      auto data = loader->data();
      platform::Error parseError;
      auto document = JXCXMLDocument::withData(data ? *data : platform::Bytes(), &parseError);
      // Set ahead of the parse because both failures below, an unparsable answer and one without
      // an account, report this same code.
      failure = JXAccountSignInUnreadable;
      if (!document) {
        JXCLOG("Unable to parse response: %@", parseError.description());
        reason = "the answer does not parse";
      } else if (storeAccountStateFromXMLElement(document->rootElement())) {
        // Only a token of this answer counts: one left from an earlier
        // account would make a failed sign-in look like success.
        signedIn = true;
        // Storing the account has already posted the state update, so observers hear that one
        // before the sign-in.
        post(JXCAccountDidSignIn);
      } else {
        reason = "the answer holds no account";
      }
    }
  }
  if (!signedIn) {
    // Any failure, a cancel included, ends with no account stored. This also removes a name and
    // email that a reply without a token has just written.
    clearAllAccountData();
    platform::setError(error, platform::Error::withDescription(std::string(JXAccountSignInErrorDomain), failure,
                                                               "Sign-in failed: " + reason));
  }
  return signedIn;
}

bool JXAccountManager::updateAccountState() {
  // Without a token there is no account to refresh, and no request is sent.
  if (!authToken()) return false;
  platform::Error error;
  auto body = JXMyZelkServerConfig::sharedInstance()->dataForPath("../users/account.xml", &error);
  if (!body) {
    // The error text may contain a token, so it is masked before it reaches the log.
    JXCLOG("Unable to update the account state: %@", JXCLog::maskTokens(error.description()));
    return false;
  }
  auto document = JXCXMLDocument::withData(*body);
  if (!document) return false;
  updateAccountStateWithXMLElement(document->rootElement());
  // True means that an answer came and parsed, not that it held account data: the result of
  // storing is not passed on.
  return true;
}

void JXAccountManager::updateAccountStateWithXMLElement(xmlNode* element) {
  storeAccountStateFromXMLElement(element);
}

// The result says whether this element brought a token, not whether anything was stored. An
// element with a name and an email but no token updates the profile, keeps the token already
// stored and returns false, which suits a refresh but counts as failure for a sign-in.
bool JXAccountManager::storeAccountStateFromXMLElement(xmlNode* element) {
  if (!element) return false;
  auto usernames = JXCXMLAdditions::elementsForName(element, "username");
  auto emails = JXCXMLAdditions::elementsForName(element, "email");
  auto tokens = JXCXMLAdditions::elementsForName(element, "authentication-token");
  // Checked before the first write, so an element lacking either one leaves the stored account
  // untouched.
  if (usernames.empty() || emails.empty()) return false;

  auto& defaults = platform::UserDefaults::standard();
  bool tokenStored = false;
  if (!tokens.empty()) {
    std::string token = JXCXMLAdditions::stringValue(tokens.front());
    if (!token.empty()) {
      // Comes before the token is written, so that the key is already marked for the private file
      // at that point.
      keepTokenInPrivateFile();
      defaults.setString(JXCMyZelkAuthToken, std::move(token));
      tokenStored = true;
    }
  }
  defaults.setString(JXCMyZelkUsername, JXCXMLAdditions::stringValue(usernames.front()));
  defaults.setString(JXCMyZelkEmailKey, JXCXMLAdditions::stringValue(emails.front()));
  storeOrRemove(JXCMyZelkAccountID, JXCXMLAdditions::attributeText(element, "id"));
  storeOrRemove(JXCCloudSyncDevice, JXCXMLAdditions::attributeText(element, "cloudSyncDevice"));
  // Posted after the last write, so an observer that reads the getters gets the new values. It is
  // sent whether or not a token came along.
  post(JXCAccountStateDidUpdate);
  return tokenStored;
}

void JXAccountManager::clearAllAccountData() {
  auto& defaults = platform::UserDefaults::standard();
  // Posts nothing itself; signOut announces the change once its other steps are done.
  for (auto key : {JXCMyZelkAuthToken, JXCMyZelkEmailKey, JXCMyZelkUsername, JXCMyZelkAccountID})
    defaults.removeObject(key);
}

void JXAccountManager::signOut() {
  clearAllAccountData();
  JXCHTTPCookieStorageAdditions::clearAllCookies();
  // Runs after the account data and cookies are gone, so the refresh starts from the signed-out
  // state. The notifications follow last for the same reason.
  JXMyZelkServerConfig::sharedInstance()->refresh();
  post(JXCAccountDidSignOut);
  post(JXCAccountStateDidUpdate);
}

// ---- Friends and sharing services

std::optional<JXAccountManager::Users> JXAccountManager::friendsAtPath(const char* path) {
  auto container = makeRef<JXCContainer>(JXMyZelkServerConfig::sharedInstance(), std::string(path));
  container->load();
  // No value means the list could not be loaded, which callers can tell from an empty list of
  // friends.
  if (!container->loaded()) return std::nullopt;
  Users users;
  for (const auto& child : container->children())
    if (auto user = std::dynamic_pointer_cast<JXCUserObject>(child)) users.push_back(std::move(user));
  // The stable sort keeps friends with equal titles in the order the service sent them.
  std::stable_sort(users.begin(), users.end(), titleLess);
  return users;
}

std::optional<JXAccountManager::Users> JXAccountManager::confirmedFriends() { return friendsAtPath("/friends/all"); }

std::optional<JXAccountManager::Users> JXAccountManager::unconfirmedFriends() {
  return friendsAtPath("/friends/requested");
}

std::optional<JXAccountManager::Users> JXAccountManager::allFriends() {
  auto friends = confirmedFriends();
  if (!friends) return std::nullopt;
  // Failing to load the requested friends is tolerated and the confirmed ones are returned alone,
  // whereas a failure of the confirmed list above fails the whole call.
  if (auto requested = unconfirmedFriends()) friends->insert(friends->end(), requested->begin(), requested->end());
  // Both lists are sorted, but joined end to end they need not be: Ann, Zoe followed by Bob
  // becomes Ann, Bob, Zoe. With equal titles the confirmed friend stays first.
  std::stable_sort(friends->begin(), friends->end(), titleLess);
  return friends;
}

JXAccountManager::SharingServices JXAccountManager::allSharingServices() {
  auto container = makeRef<JXCContainer>(JXMyZelkServerConfig::sharedInstance(), std::string("/social/networks"));
  container->load();
  SharingServices services;
  // A failed load gives an empty list, so callers cannot tell it from an account without services.
  if (!container->loaded()) return services;
  for (const auto& child : container->children())
    if (auto service = std::dynamic_pointer_cast<JXCSharingServiceObject>(child)) services.push_back(std::move(service));
  return services;
}

JXAccountManager::SharingServices JXAccountManager::linkedSharingServices() {
  SharingServices linked;
  // The loop keeps the returned list alive while it runs, and since nobody else uses that list,
  // its entries can be moved out.
  for (auto& service : allSharingServices())
    if (service->linked()) linked.push_back(std::move(service));
  return linked;
}
