// What each build exports and leaves to the host, read from the built files' dynamic symbol tables.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies each built library into memory and walks its ELF section headers to gather the names it
// defines, the names it needs and its soname. Each test then compares those sets with the fixed
// lists below, so a name too many fails just as a missing one does. Nothing is loaded or run, and
// the tests share no state beyond the constant lists. Since a library also imports names unrelated
// to the run time, RuntimeFunctionsAmong narrows the undefined set before it is compared.
struct DynamicSymbols {
  std::set<std::string> defined;
  std::set<std::string> undefined;
  std::set<std::string> weakUndefined;  // also in undefined
  std::string soname;
};

// The dynamic symbols of a 64-bit ELF shared object (this host's).
DynamicSymbols ReadDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = [&](size_t offset, size_t size) {
    // The size is compared with what is left after the offset, because adding the two could wrap
    // around. In a 100-byte file, offset 96 with size 8 gives 8 > 4 and throws. The first test has
    // to come first, or the subtraction could underflow.
    if (offset > file.size() || size > file.size() - offset) throw std::runtime_error("truncated ELF file");
    return file.data() + offset;
  };
  Elf64_Ehdr header;
  // Headers and entries are copied out byte by byte into real structs, since the char buffer need
  // not be aligned for them.
  std::copy_n(at(0, sizeof header), sizeof header, reinterpret_cast<char*>(&header));
  if (header.e_ident[EI_CLASS] != ELFCLASS64) throw std::runtime_error("not a 64-bit ELF file");
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::copy_n(at(header.e_shoff, sizeof(Elf64_Shdr) * sections.size()), sizeof(Elf64_Shdr) * sections.size(),
              reinterpret_cast<char*>(sections.data()));
  auto text = [&](const Elf64_Shdr& strings, size_t offset) {
    return std::string(at(strings.sh_offset + offset, 1));
  };

  DynamicSymbols result;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type == SHT_DYNSYM) {
      // The sh_link of a symbol or dynamic section is the index of its string table; at() throws
      // when that index is out of range.
      const Elf64_Shdr& strings = sections.at(s.sh_link);
      // Entry 0 of an ELF symbol table is reserved and names nothing.
      for (size_t i = 1; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
        Elf64_Sym sym;
        std::copy_n(at(s.sh_offset + i * sizeof sym, sizeof sym), sizeof sym, reinterpret_cast<char*>(&sym));
        if (ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
        (sym.st_shndx == SHN_UNDEF ? result.undefined : result.defined).insert(text(strings, sym.st_name));
        // A weak reference goes into both sets. The loader leaves it null when nobody provides it,
        // where a missing strong one is an error.
        if (sym.st_shndx == SHN_UNDEF && ELF64_ST_BIND(sym.st_info) == STB_WEAK) {
          result.weakUndefined.insert(text(strings, sym.st_name));
        }
      }
    } else if (s.sh_type == SHT_DYNAMIC) {
      const Elf64_Shdr& strings = sections.at(s.sh_link);
      for (size_t i = 0; i < s.sh_size / sizeof(Elf64_Dyn); ++i) {
        Elf64_Dyn d;
        std::copy_n(at(s.sh_offset + i * sizeof d, sizeof d), sizeof d, reinterpret_cast<char*>(&d));
        if (d.d_tag == DT_SONAME) result.soname = text(strings, d.d_un.d_val);
      }
    }
  }
  return result;
}

const std::set<std::string> kBothBuilds = {
    "RegisterInstance", "GetInstance", "CleanUpServer",
    "FB_GetBooleanWrapper", "FB_GetIntWrapper", "FB_GetFloatWrapper", "FB_GetDoubleWrapper",
    "FB_GetStringWrapper", "FB_GetRawWrapper", "FB_GetIntegerArrayWrapper", "FB_GetFloatArrayWrapper",
    "FB_GetDoubleArrayWrapper", "FB_GetBooleanArrayWrapper", "FB_GetStringArrayWrapper",
    "FB_SetStringArrayWrapper", "MakeNTPtrsFromStringHandle", "CopyArrStringHandleFromNTPtrs",
    "FB_GetTopics", "FB_AddSubscriber", "FB_TranslateValueNotifications",
};

// The six a controller host must export, and the one the binding takes only when the host has it.
const std::set<std::string> kHostFunctions = {
    "DSNewHandle", "MoveBlock", "DSNewPtr", "DSSetHSzClr", "DSSetHandleSize", "DSDisposePtr",
};
const std::set<std::string> kRuntimeFunctions = {
    "DSNewHandle", "MoveBlock", "DSNewPtr", "DSSetHSzClr", "DSSetHandleSize", "DSDisposePtr", "DSDisposeHandle",
};

std::set<std::string> RuntimeFunctionsAmong(const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const std::string& n : names) {
    if (kRuntimeFunctions.count(n) != 0) found.insert(n);
  }
  return found;
}

TEST(ExportsTest, WindowsBuild_ExportsItsNamesAndTheGlueAndBindsTheRunTimeItself) {
  DynamicSymbols symbols = ReadDynamicSymbols(NTFB_LIBRARY_X86);
  std::set<std::string> expected = kBothBuilds;
  expected.insert({"DoNothingCallback", "FB_ProcessTopicNotifications", "SetFBRTModule", "SetFBRTTLSIndex",
                   "SetFBRTModuleHook", "SetFBRTTLSIndexHook"});
  EXPECT_EQ(expected, symbols.defined);
  // Weak references are in this set too, so even an optional import of a run-time function fails
  // here.
  EXPECT_TRUE(RuntimeFunctionsAmong(symbols.undefined).empty());
  EXPECT_EQ("QMT_NetworkTablesFB.so", std::string(NTFB_LIBRARY_X86).substr(std::string(NTFB_LIBRARY_X86).rfind('/') + 1));
}

TEST(ExportsTest, ControllerBuild_ExportsItsNamesAndLeavesTheRunTimeToTheHost) {
  DynamicSymbols symbols = ReadDynamicSymbols(NTFB_LIBRARY_CONTROLLER);
  EXPECT_EQ(kBothBuilds, symbols.defined);
  EXPECT_EQ(kRuntimeFunctions, RuntimeFunctionsAmong(symbols.undefined));
  EXPECT_EQ(std::set<std::string>{"DSDisposeHandle"}, RuntimeFunctionsAmong(symbols.weakUndefined));
  std::set<std::string> strong;
  for (const std::string& n : RuntimeFunctionsAmong(symbols.undefined)) {
    // Removing the weak names from the seven run-time functions has to leave exactly the six in
    // kHostFunctions.
    if (symbols.weakUndefined.count(n) == 0) strong.insert(n);
  }
  EXPECT_EQ(kHostFunctions, strong);
  EXPECT_EQ("libQMT_NetworkTablesFB.so.23", symbols.soname);
}

}  // namespace
