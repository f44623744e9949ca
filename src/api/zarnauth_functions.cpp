// The ZARNAUTH family: the current user's local accounts, authentication and
// persisted passwords.
#include "zarnlib.h"

#include <QByteArray>
#include <cstring>
#include <new>

#include "accounts/account_container.h"
#include "api/argument_helpers.h"
#include "config/validation.h"
#include "core/io_argument_set.h"
#include "core/wipe.h"
#include "logging/log.h"
#include "workflow/call_frame.h"

using namespace zarn;

namespace {

using ContainerOperation = ReturnCode (AccountContainer::*)(const QString&);

// Opening the container creates the folder and an empty container when
// they are missing, also when the name is then refused.
int accountCall(int* code, const char* methodName, const char* userName,
                ContainerOperation operation) {
  return runAccountCall(code, methodName, [&]() {
    AccountContainer container;
    const QString name = textOrEmpty(userName);
    ZARN_RETURN_IF_FAILED(checkUsername(name));
    return (container.*operation)(name);
  });
}

int workflowAccountCall(int* code, const char* methodName, MethodKind kind,
                        WorkflowScheme secondScheme, bool checkNameFirst, const char* userName,
                        const char* password, const char* configFile) {
  const ExportDescription description{
      methodName, kind, {WorkflowScheme::Server, secondScheme}, true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        AccountContainer container;  // created when missing, before anything else
        const QString name = textOrEmpty(userName);
        if (checkNameFirst) {
          ZARN_RETURN_IF_FAILED(checkUsername(name));
        }
        ZLOG_DEBUG() << "Registering inputs";
        QString secret = textOrEmpty(password);
        const bool registered =
            arguments.addInput(ArgNameId::UserName, name, ArgTypeId::Username) &&
            arguments.addInput(ArgNameId::Password, secret, ArgTypeId::Password) &&
            arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File);
        wipe(secret);
        return registered ? Ok : InvalidInput;
      },
      [](const IoArgumentSet&) { return Ok; });
}

}  // namespace

namespace ZARNAUTH {

int add_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::add_account()", userName, &AccountContainer::addAccount);
}

int remove_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::remove_account()", userName,
                     &AccountContainer::removeAccount);
}

int set_default_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::set_default_account()", userName,
                     &AccountContainer::setDefaultAccount);
}

int forget_persisted_pw(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::forget_persisted_pw()", userName,
                     &AccountContainer::forgetPersistedPassword);
}

int list_accounts(char** listing, int* code) {
  return runAccountCall(code, "ZARNAUTH::list_accounts()", [&]() {
    AccountContainer container;
    QByteArray text;
    ZARN_RETURN_IF_FAILED(container.listAccounts(text));
    if (listing == nullptr) {
      ZLOG_ERROR() << "No listing pointer given";
      return InvalidInput;
    }
    if (text.isEmpty()) {
      *listing = nullptr;
      return Ok;
    }
    char* copy = new (std::nothrow) char[static_cast<std::size_t>(text.size()) + 1];
    if (copy == nullptr) {
      return AllocationFailed;
    }
    std::memcpy(copy, text.constData(), static_cast<std::size_t>(text.size()));
    copy[text.size()] = '\0';
    *listing = copy;
    return Ok;
  });
}

int authenticate(const char* userName, const char* password, const char* configFile, int* code) {
  return workflowAccountCall(code, "ZARNAUTH::authenticate()", MethodKind::Authenticate,
                             WorkflowScheme::AuthToken, false, userName, password, configFile);
}

int set_persisted_pw(const char* userName, const char* password, const char* configFile,
                     int* code) {
  return workflowAccountCall(code, "ZARNAUTH::set_persisted_pw()", MethodKind::PersistPassword,
                             WorkflowScheme::PersistPassword, true, userName, password, configFile);
}

}  // namespace ZARNAUTH
