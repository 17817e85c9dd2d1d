// The real NetCommRPC handler behind the real server on a test socket name, over the process-wide
// link object that a loopback driver-station peer feeds (LinkTestSupport.h). Clients are the
// generated ones over NetCommRPCConnection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "netcomm/link/tests/LinkTestSupport.h"
#include "netcomm/rpc/NetCommRPCConnection.h"
#include "netcomm/rpc/NetCommRPCHandler.h"
#include "netcomm/rpc/NetCommRPCServer.h"
#include "netcomm/rpc/tests/RpcTestSupport.h"

class HandlerFixture : public linktest::LinkFixture {
 protected:
  // Starts the link (on the settings chosen so far), then the server over the handler (the real
  // one unless a test brings its own), and connects one client.
  void startService(std::shared_ptr<NetCommRPCIf> handler = std::make_shared<NetCommRPCHandler>()) {
    startLink();
    server = std::make_unique<NetCommRPCServer>(std::move(handler),
                                                rpctest::UniqueSocketPath("handler"));
    server->start();
    ASSERT_TRUE(rpctest::WaitFor([&] {
      try {
        connection = std::make_unique<NetCommRPCConnection>(server->socketPath());
        return true;
      } catch (const apache::thrift::TException&) {
        return false;
      }
    }));
    client = connection->makeClient();
  }

  // The server goes before the link: its workers call the link object, and the handler would create
  // a new one, on the product's ports, if it were gone.
  void TearDown() override {
    client.reset();
    connection.reset();
    server.reset();
    linktest::LinkFixture::TearDown();
  }

  std::unique_ptr<NetCommRPCConnection> connect() {
    return std::make_unique<NetCommRPCConnection>(server->socketPath());
  }

  std::unique_ptr<NetCommRPCServer> server;
  std::unique_ptr<NetCommRPCConnection> connection;
  std::unique_ptr<NetCommRPCClient> client;
};
