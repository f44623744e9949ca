// A ServerApi wired to a configuration in a temporary folder, an in-memory
// account store and a transport, for tests of the server layer.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

#include "config/configuration_set.h"
#include "core/io_argument_set.h"
#include "memory_account_store.h"
#include "net/communicator.h"
#include "net/server_api.h"
#include "web_api_fixture.h"

namespace zarn::test {

// Meant to be a second base beside a gtest fixture, which calls wire() from its SetUp(). It has no
// gtest base of its own, so it fits both plain and parameterised tests.
class ServerApiHarness {
 protected:
  // Returns void because the ASSERT macros need that. A failed one leaves the remaining steps
  // undone, and gtest then skips the test body when the call came from SetUp().
  void wire(const QString& signingServerUrl) {
    const QString definitionPath = dir_.filePath(QStringLiteral("webapi.json"));
    QFile definition(definitionPath);
    ASSERT_TRUE(definition.open(QIODevice::WriteOnly));
    definition.write(kDefinition);
    definition.close();

    const QString iniPath = dir_.filePath(QStringLiteral("client.ini"));
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    // The stream is a temporary: it flushes into the file when the statement ends, before close()
    // and before the configuration is read back.
    QTextStream(&ini) << "SIGNING_SERVER_URL=" << signingServerUrl << "\n"
                      << "AUTH_SERVER_URL=https://127.0.0.1:1/auth/\n"
                      << "AUTH_API_VER=v2\nORIGIN=https://origin.example\n"
                      << "LOG_LEVEL=DEBUG\nSERVER_CERT=ca.pem\nACCOUNT_NAME=alice\n"
                      << "WEB_API_DEF=" << definitionPath << "\n";
    ini.close();
    auto configuration = std::make_unique<ConfigurationSet>(iniPath);
    ASSERT_EQ(configuration->loadValues(), Ok);
    arguments_.setConfiguration(std::move(configuration));
    arguments_.setAccountName(QStringLiteral("alice"));
    // With a token in the store, a query goes straight to the signing server and asks for no token
    // first.
    accounts_.tokens.insert(QStringLiteral("alice"), QStringLiteral("tok"));

    api_.setArgumentSet(&arguments_);
    api_.setAccountStore(&accounts_);
    api_.loadDefinition(definitionPath);
    ASSERT_EQ(api_.setCommunicator(&communicator_), Ok);
    // The servers here are never there: one attempt tells what was sent.
    RetrySettings once;
    once.attempts = 1;
    communicator_.setRetrySettings(once);
  }

  QTemporaryDir dir_;
  IoArgumentSet arguments_;
  MemoryAccountStore accounts_;
  Communicator communicator_;
  // Declared last, so it is destroyed first, while the objects whose addresses it was given still
  // exist.
  ServerApi api_;
};

}  // namespace zarn::test
