#include "shell/admin_task.h"

#include "os/env.h"

namespace talvoro {

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string task_user() {
  std::string domain = os::env_var("USERDOMAIN").value_or("");
  std::string name = os::env_var("USERNAME").value_or("");
  return domain.empty() ? name : domain + "\\" + name;
}

std::string admin_task_xml(std::string_view command, std::string_view workdir, bool logon) {
  const std::string user = xml_escape(task_user());
  const std::string triggers = logon ? "<Triggers><LogonTrigger><Enabled>true</Enabled><UserId>" + user +
                                           "</UserId></LogonTrigger></Triggers>"
                                     : std::string("<Triggers />");
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  xml += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  xml +=
      "  <RegistrationInfo><Description>Starts Talvoro with administrator rights (Talvoro settings: Права "
      "администратора).</Description></RegistrationInfo>\n";
  xml += "  " + triggers + "\n";
  xml += "  <Principals><Principal id=\"Author\"><UserId>" + user +
         "</UserId><LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal></"
         "Principals>\n";
  xml += "  <Settings>\n";
  xml += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
  xml += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  xml += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  xml += "    <AllowHardTerminate>true</AllowHardTerminate>\n";
  xml += "    <StartWhenAvailable>false</StartWhenAvailable>\n";
  xml += "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n";
  xml +=
      "    "
      "<IdleSettings><StopOnIdleEnd>false</StopOnIdleEnd><RestartOnIdle>false</RestartOnIdle></"
      "IdleSettings>\n";
  xml += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n";
  xml += "    <Enabled>true</Enabled>\n";
  xml += "    <Hidden>false</Hidden>\n";
  xml += "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n";
  xml += "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n";
  xml += "    <Priority>5</Priority>\n";
  xml += "  </Settings>\n";
  xml += "  <Actions Context=\"Author\"><Exec><Command>" + xml_escape(command) +
         "</Command><Arguments>app --hidden --via-task</Arguments><WorkingDirectory>" + xml_escape(workdir) +
         "</WorkingDirectory></Exec></Actions>\n";
  xml += "</Task>\n";
  return xml;
}

}  // namespace talvoro
