#include "api/account_calls.h"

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

namespace zarn {

namespace {

using ContainerOperation = ReturnCode (AccountContainer::*)(const QString&);

ContainerOperation containerOperation(AccountOperation operation) {
  switch (operation) {
    case AccountOperation::Add:
      return &AccountContainer::addAccount;
    case AccountOperation::Remove:
      return &AccountContainer::removeAccount;
    case AccountOperation::SetDefault:
      return &AccountContainer::setDefaultAccount;
    case AccountOperation::ForgetPassword:
      return &AccountContainer::forgetPersistedPassword;
  }
  return nullptr;
}

}  // namespace

// Opening the container creates the folder and an empty container when
// they are missing, also when the name is then refused.
int accountCall(int* code, const char* methodName, AccountOperation operation,
                const char* userName) {
  return runAccountCall(code, methodName, [&]() {
    const ContainerOperation run = containerOperation(operation);
    if (run == nullptr) {
      return InternalError;
    }
    AccountContainer container;
    const QString name = textOrEmpty(userName);
    ZARN_RETURN_IF_FAILED(checkUsername(name));
    return (container.*run)(name);
  });
}

int listAccountsCall(int* code, const char* methodName, char** listing) {
  return runAccountCall(code, methodName, [&]() {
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

int serverAccountCall(int* code, const char* methodName, ServerAccountOperation operation,
                      const char* userName, const char* password, const char* configFile) {
  const bool authenticate = operation == ServerAccountOperation::Authenticate;
  const ExportDescription description{
      methodName,
      authenticate ? MethodKind::Authenticate : MethodKind::PersistPassword,
      {WorkflowScheme::Server,
       authenticate ? WorkflowScheme::AuthToken : WorkflowScheme::PersistPassword},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        AccountContainer container;  // created when missing, before anything else
        const QString name = textOrEmpty(userName);
        if (!authenticate) {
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

}  // namespace zarn
