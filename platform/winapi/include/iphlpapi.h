/* Stand-in for IPHLPAPI's adapter list, GetAdaptersInfo, for the Linux builds of the programming
 * environment's libraries.
 *
 * The list comes from getifaddrs: one IP_ADAPTER_INFO per interface, in the order getifaddrs reports
 * them, loopback interfaces left out as Windows leaves them out. The link type comes from the
 * interface's packet entry, or from sysfs "type" when it has no link-layer address.
 * Index is the interface index (what DNS-SD libraries report as the interface index); Type is
 * MIB_IF_TYPE_IEEE80211 (71) for a wireless interface (sysfs "wireless" or "phy80211" entry),
 * MIB_IF_TYPE_ETHERNET (6) for the Ethernet link type, and the nearest Windows type for the rest;
 * AdapterName and Description are the interface name; the IPv4 addresses and masks are chained from
 * IpAddressList in dotted text. Tests may replace the list by an injected table and count calls
 * (winapi_sim_adapters.h).
 *
 * Size protocol: when the buffer is null or *size is smaller than the list needs, *size is set to
 * what it needs and the result is ERROR_BUFFER_OVERFLOW; with no adapter at all the result is
 * ERROR_NO_DATA. Thread-safe. */
#ifndef VQ_WINAPI_IPHLPAPI_H
#define VQ_WINAPI_IPHLPAPI_H

#include <stdint.h>
#include <time.h>

#include "winapi_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char BYTE;

#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_NO_DATA 232u

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define MIB_IF_TYPE_OTHER 1u
#define MIB_IF_TYPE_ETHERNET 6u
#define MIB_IF_TYPE_TOKENRING 9u
#define MIB_IF_TYPE_PPP 23u
#define MIB_IF_TYPE_LOOPBACK 24u
#define MIB_IF_TYPE_SLIP 28u
#define IF_TYPE_IEEE80211 71u
#define IF_TYPE_TUNNEL 131u
#define IF_TYPE_IEEE1394 144u
#define MIB_IF_TYPE_IEEE80211 IF_TYPE_IEEE80211

typedef struct IP_ADDRESS_STRING {
  char String[16]; /* dotted IPv4 text, NUL-terminated */
} IP_ADDRESS_STRING, IP_MASK_STRING;

typedef struct IP_ADDR_STRING {
  struct IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
} IP_ADDR_STRING, *PIP_ADDR_STRING;

typedef struct IP_ADAPTER_INFO {
  struct IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  PIP_ADDR_STRING CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  time_t LeaseObtained;
  time_t LeaseExpires;
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

/* Fills the buffer with the adapter list, linked through Next (all records and address strings lie
 * inside the buffer). size: in, the buffer's size in bytes; out, the size needed on
 * ERROR_BUFFER_OVERFLOW. A null size gives ERROR_INVALID_PARAMETER. */
ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size);

#ifdef __cplusplus
}
#endif

#endif
