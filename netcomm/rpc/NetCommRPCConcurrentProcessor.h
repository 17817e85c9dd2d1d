// The concurrent dispatch processor of the NetCommRPC service, and its per-connection factory.
//
// It serves the same 35 operations as the generated NetCommRPCProcessor and writes the same bytes,
// but runs each call through a TConcurrentCallContext, which tells the connection's sequencer
// when the call uses the input and the output. A server that reads a connection's next call while
// an earlier one is still being answered can thereby keep the reads apart and the replies in
// order. Nothing in the daemon uses it; its server uses the plain processor.
//
// One processor may serve calls on several threads at once: it takes no lock, and after
// construction it only reads its process map, its handler and its event handler.
#pragma once

#include <memory>

#include "NetCommRPC.h"
#include "netcomm/rpc/TConcurrentCallContext.h"
#include "netcomm/rpc/TConcurrentProcessor.h"

class NetCommRPCConcurrentProcessor : public apache::thrift::TConcurrentProcessor {
 public:
  // Takes a share of `handler` and fills the process map.
  explicit NetCommRPCConcurrentProcessor(std::shared_ptr<NetCommRPCIf> handler);
  ~NetCommRPCConcurrentProcessor() override;

  // Runs one call (see TConcurrentProcessor::process). Only the handler call is guarded: a
  // std::exception from it becomes a T_EXCEPTION reply (two-way) or a handlerError (one-way);
  // anything thrown while reading or writing, or not derived from std::exception, passes out.
  bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
               std::shared_ptr<apache::thrift::protocol::TProtocol> out,
               apache::thrift::TConcurrentSequencer* sequencer, void* connectionContext) override;

 protected:
  // Looks the call's name up and runs its process function, or processUnknownMethod.
  virtual void dispatchCall(apache::thrift::TConcurrentCallContext& context);

 private:
  using Context = apache::thrift::TConcurrentCallContext;

  static void process_setEvent(Context& context, NetCommRPCIf* handler);
  static void process_checkEvent(Context& context, NetCommRPCIf* handler);
  static void process_getFPGAHardwareVersion(Context& context, NetCommRPCIf* handler);
  static void process_getFPGAFileName(Context& context, NetCommRPCIf* handler);
  static void process_getTargetClass(Context& context, NetCommRPCIf* handler);
  static void process_getPDPType(Context& context, NetCommRPCIf* handler);
  static void process_getCommProtocolVersion(Context& context, NetCommRPCIf* handler);
  static void process_getLatestUDPControlPacket(Context& context, NetCommRPCIf* handler);
  static void process_setStatusData(Context& context, NetCommRPCIf* handler);
  static void process_setErrorData(Context& context, NetCommRPCIf* handler);
  static void process_sendConsoleLine(Context& context, NetCommRPCIf* handler);
  static void process_sendError(Context& context, NetCommRPCIf* handler);
  static void process_getControlWord(Context& context, NetCommRPCIf* handler);
  static void process_getWatchdogActive(Context& context, NetCommRPCIf* handler);
  static void process_getAllianceStation(Context& context, NetCommRPCIf* handler);
  static void process_getMatchInfo(Context& context, NetCommRPCIf* handler);
  static void process_getMatchTime(Context& context, NetCommRPCIf* handler);
  static void process_getJoystickAxes(Context& context, NetCommRPCIf* handler);
  static void process_getJoystickButtons(Context& context, NetCommRPCIf* handler);
  static void process_getJoystickPOVs(Context& context, NetCommRPCIf* handler);
  static void process_setJoystickOutputs(Context& context, NetCommRPCIf* handler);
  static void process_getJoystickDesc(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramReserve(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramStarting(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramDisabled(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramAutonomous(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramTeleop(Context& context, NetCommRPCIf* handler);
  static void process_observeUserProgramTest(Context& context, NetCommRPCIf* handler);
  static void process_nUsageReporting_report(Context& context, NetCommRPCIf* handler);
  static void process_userProgramPing(Context& context, NetCommRPCIf* handler);
  static void process_pingServer(Context& context, NetCommRPCIf* handler);
  static void process_CANSessionMux_reserveCAN(Context& context, NetCommRPCIf* handler);
  static void process_CANSessionMux_setCANStats(Context& context, NetCommRPCIf* handler);
  static void process_CANSessionMux_setPDPStatus(Context& context, NetCommRPCIf* handler);
  static void process_CANSessionMux_setPDPEnergy(Context& context, NetCommRPCIf* handler);

  apache::thrift::TConcurrentProcessMap<NetCommRPCIf> processMap_;
  std::shared_ptr<NetCommRPCIf> handler_;
};

class NetCommRPCConcurrentProcessorFactory : public apache::thrift::TConcurrentProcessorFactory {
 public:
  explicit NetCommRPCConcurrentProcessorFactory(
      std::shared_ptr<NetCommRPCIfFactory> handlerFactory) noexcept
      : handlerFactory_(std::move(handlerFactory)) {}

  // A new processor around a handler from the handler factory. The processor holds the only
  // lasting share of the handler, which goes back to the factory (releaseHandler) when the
  // processor is destroyed, or at once when making the processor fails.
  std::shared_ptr<apache::thrift::TConcurrentProcessor> getProcessor(
      const apache::thrift::TConnectionInfo& connInfo) override;

 protected:
  std::shared_ptr<NetCommRPCIfFactory> handlerFactory_;
};
