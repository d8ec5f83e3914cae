/*
 * Explains a refused open of a serial device. It uses stat to read the device's owner, group and
 * mode, then checks in order: whether the group lacks read and write rights, whether this process
 * already has the group, whether the user database lists the user in it, or none of these. Each
 * case gives its own fix. PermissionProblem builds this text only when the device exists and
 * euidaccess refuses read and write.
 */
#include "platform/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vorkii::platform {

namespace {

std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  // With no password entry the number is shown instead, as "uid 1001".
  return "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* gr = ::getgrgid(gid)) return gr->gr_name;
  return "gid " + std::to_string(gid);
}

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode) {
  std::string s = S_ISCHR(mode) ? "c" : S_ISLNK(mode) ? "l" : S_ISDIR(mode) ? "d" : "-";
  const char* rwx = "rwxrwxrwx";
  // Walks the nine permission bits from 0400 down to 0001; mode 0660 on a character device gives
  // "crw-rw----".
  for (int i = 0; i < 9; ++i) s += (mode & (0400 >> i)) ? rwx[i] : '-';
  return s;
}

// Groups of the process now.
bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  // The first call with size 0 returns the count and the second fills the vector. If the count
  // changed between the two calls, the answer is false.
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0 && ::getgroups(n, groups.data()) == n)
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
  return false;
}

// Groups the user has in the group database (a session started before the
// user was added does not have them yet).
bool UserListedInGroup(const std::string& user, gid_t primary, gid_t gid) {
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // getgrouplist returns -1 when 64 slots are too few and sets n to the number needed, so it is
  // retried once with that size.
  if (::getgrouplist(user.c_str(), primary, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(user.c_str(), primary, groups.data(), &n) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(n));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

std::string PermissionAdvice(const std::string& device) {
  std::string text = "permission denied on " + device;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return text;
  const std::string group = GroupName(st.st_gid);
  text += " (owner " + UserName(st.st_uid) + ", group " + group + ", " + ModeText(st.st_mode) + ")";
  const uid_t uid = ::geteuid();
  const std::string user = UserName(uid);
  // Both rights are required, matching the read-and-write test in PermissionProblem.
  const bool groupMayUse = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
  if (!groupMayUse) {
    return text + ": not even its group may read and write it. Fix: a udev rule that gives it mode 0660 and " +
           "group dialout (see vorkii(1))";
  }
  // The process already has the group yet was refused, so no group fix applies.
  if (ProcessHasGroup(st.st_gid)) return text + ": refused although this process is in group " + group;
  const passwd* pw = ::getpwuid(uid);
  // Listed in the database but missing from the process's groups means the session's groups
  // predate the change.
  if (pw != nullptr && UserListedInGroup(user, pw->pw_gid, st.st_gid)) {
    return text + ": user " + user + " is in group " + group +
           " but this session started before that. Fix: log out and in again (or start a shell with: newgrp " +
           group + ")";
  }
  return text + ": user " + user + " is not in group " + group + ". Fix: sudo usermod -aG " + group + " " +
         user + ", then log in again (the vorkii service is in group dialout already)";
}

std::optional<std::string> PermissionProblem(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return std::nullopt;
  // euidaccess checks with the effective ids, as open does.
  if (::euidaccess(device.c_str(), R_OK | W_OK) == 0) return std::nullopt;
  return PermissionAdvice(device);
}

}  // namespace vorkii::platform
