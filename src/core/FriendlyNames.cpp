/*
 * Maps a process name to a readable title and a one-sentence description. The texts live in
 * constant arrays, one pair for macOS and one for Linux, each pair holding whole names and name
 * prefixes. On first use an array is turned into a hash table or a list of prefix rules, which
 * then stays in place for the rest of the run. A lookup tries the macOS pair and then the Linux
 * pair, and within a pair the whole names come before the prefixes. The caller gets its own copy
 * of the entry, or nothing when no row fits.
 */
#include "core/FriendlyNames.h"

namespace corvint::FriendlyNames {

namespace {

// One line of the constant arrays below. The same shape serves both kinds of array: in kRows and
// kLinuxRows the name must equal the process name, while in kPrefixRows and kLinuxPrefixRows it
// only has to begin it. The fields are plain pointers to string literals, so the arrays are
// compile-time constants and no QString is made until a table is first asked for. Rows are filled
// by position, so the order of the fields must match the order in the arrays.
struct Row {
    // The key, compared case-sensitively: "Dock" is found and "dock" is not, and "XProtect" and
    // "XprotectService" need their own rows with their own capitals. It must not be empty in a
    // prefix array, because an empty prefix would match any nonempty name and hide the rules after
    // it.
    const char *name;
    // Several rows may share a title, as "airportd" and "wifid" do with "Wi-Fi", so a title cannot
    // serve to identify a process.
    const char *title;
    // Shown to users as it stands, so it is written as full sentences. Rows that share a
    // description each carry their own copy of the text; a change of wording has to be made in
    // each of them.
    const char *about;
};

// clang-format off
constexpr Row kRows[] = {
    {"kernel_task", "macOS kernel", "The core of macOS. High CPU here often means the Mac is slowing itself down to stay cool."},
    {"launchd", "Service launcher", "Starts the system's services and apps and keeps them running. The Mac cannot run without it."},
    {"WindowServer", "Window Server", "Draws every window and everything else on screen. Busy when many windows, displays or animations are active."},
    {"loginwindow", "Login session", "Runs your login session. Ending it logs you out."},
    {"Dock", "Dock", "Shows the Dock, Launchpad and Mission Control. It starts again by itself when ended."},
    {"Finder", "Finder", "Shows your files, folders and desktop. It starts again by itself when ended."},
    {"SystemUIServer", "Menu bar items", "Shows the status icons on the right of the menu bar."},
    {"ControlCenter", "Control Center", "Runs Control Center and the clock, Wi-Fi, sound and battery items in the menu bar."},
    {"NotificationCenter", "Notification Center", "Shows notifications and the Notification Center panel."},
    {"Spotlight", "Spotlight", "Shows the Spotlight search window and its results."},
    {"mds", "Spotlight index server", "Runs the Spotlight search index and answers searches. Busy after big file changes or updates."},
    {"mds_stores", "Spotlight indexing", "Builds and updates the Spotlight search index. Busy after big file changes or updates."},
    {"mdworker_shared", "Spotlight file reader", "Reads new and changed files so Spotlight can search them."},
    {"corespotlightd", "Spotlight app data", "Indexes what apps share with Spotlight, such as mail, messages and notes."},
    {"backupd", "Time Machine backup", "Copies your files to the Time Machine backup disk. Busy while a backup runs."},
    {"backupd-helper", "Time Machine scheduler", "Decides when Time Machine backs up and starts each backup."},
    {"photoanalysisd", "Photos analysis", "Finds faces, scenes and memories in your photo library. Runs mostly while the Mac is idle."},
    {"mediaanalysisd", "Media analysis", "Finds text, objects and people in photos and videos. Runs mostly while the Mac is idle."},
    {"photolibraryd", "Photos library", "Looks after the Photos library for Photos and other apps that show your pictures."},
    {"cloudd", "iCloud sync", "Syncs app data with iCloud. Busy while a lot of data is uploaded or downloaded."},
    {"bird", "iCloud Drive", "Keeps the files in iCloud Drive in sync with this Mac."},
    {"fileproviderd", "Cloud files", "Connects cloud storage services to Finder and keeps their files in sync."},
    {"nsurlsessiond", "Background downloads", "Downloads and uploads files in the background for apps and the system."},
    {"softwareupdated", "Software Update", "Checks for, downloads and installs macOS updates."},
    {"softwareupdate_download_service", "Update downloader", "Downloads macOS updates in the background."},
    {"syspolicyd", "App security checks", "Checks that apps are signed and safe before they open."},
    {"XprotectService", "XProtect malware scan", "Apple's built-in malware scanner."},
    {"XProtect", "XProtect malware scan", "Apple's built-in malware scanner."},
    {"XprotectPluginService", "XProtect malware scan", "Apple's built-in malware scanner."},
    {"trustd", "Certificate checks", "Checks the certificates of websites and apps."},
    {"securityd", "Security server", "Looks after keychains, passwords and encryption keys for apps."},
    {"secd", "Keychain sync", "Syncs passwords and other keychain items with iCloud."},
    {"coreaudiod", "Core Audio", "Plays and records all sound on the Mac. Ending it stops sound for a moment."},
    {"bluetoothd", "Bluetooth", "Connects Bluetooth keyboards, mice, headphones and other devices."},
    {"airportd", "Wi-Fi", "Connects to Wi-Fi networks and keeps the connection up."},
    {"wifid", "Wi-Fi", "Connects to Wi-Fi networks and keeps the connection up."},
    {"WiFiAgent", "Wi-Fi menu", "Shows the Wi-Fi menu and the login pages of public networks."},
    {"configd", "Network settings", "Keeps track of network settings and switches them when you change networks."},
    {"mDNSResponder", "Bonjour and DNS", "Looks up web addresses and finds printers and other devices on the network. Ending it breaks name lookups until it restarts."},
    {"UniversalControl", "Universal Control", "Lets one keyboard and mouse work across your Mac and a nearby iPad or Mac."},
    {"sharingd", "AirDrop and sharing", "Runs AirDrop, Handoff and other sharing between your devices."},
    {"rapportd", "Device links", "Lets your nearby Apple devices find and talk to each other."},
    {"WindowManager", "Stage Manager", "Arranges windows for Stage Manager and window tiling."},
    {"logd", "System log", "Collects log messages from the system and apps."},
    {"powerd", "Power management", "Tracks battery and power state, and handles sleep and wake."},
    {"thermalmonitord", "Temperature monitor", "Watches the temperature and slows the processor down when needed to stay cool."},
    {"opendirectoryd", "Accounts directory", "Looks up user accounts, groups and passwords for the system."},
    {"distnoted", "Notification relay", "Passes notifications between apps and system processes."},
    {"cfprefsd", "Preferences", "Reads and saves the settings of apps and the system."},
    {"lsd", "Launch Services", "Keeps track of installed apps and which app opens which kind of file."},
    {"usernoted", "Notifications", "Delivers notifications from apps to Notification Center."},
    {"suggestd", "Siri Suggestions", "Finds suggestions such as contacts and events in your mail and messages."},
    {"knowledge-agent", "Siri knowledge", "Learns from how you use the Mac to improve Siri and suggestions."},
    {"siriactionsd", "Siri actions", "Runs shortcuts and app actions for Siri."},
    {"assistantd", "Siri", "Answers Siri requests."},
    {"corespeechd", "Speech recognition", "Turns speech into text for Siri and dictation."},
    {"callservicesd", "Calls", "Handles phone and FaceTime calls on the Mac."},
    {"imagent", "Messages", "Sends and receives messages for Messages."},
    {"identityservicesd", "Apple ID services", "Connects your Apple ID to Messages, FaceTime and other services."},
    {"apsd", "Push notifications", "Receives push notifications from the internet for apps and the system."},
    {"accountsd", "Internet accounts", "Keeps the internet accounts you added in System Settings."},
    {"akd", "Apple ID sign-in", "Signs you in to your Apple ID and checks two-factor codes."},
    {"contactsd", "Contacts", "Keeps your contacts available to apps."},
    {"calaccessd", "Calendar access", "Gives apps access to your calendars and events, with your permission."},
    {"remindd", "Reminders", "Syncs your reminders and alerts you when they are due."},
    {"routined", "Significant locations", "Learns places you visit often to improve suggestions and travel times."},
    {"locationd", "Location services", "Works out where the Mac is for apps you allow to use your location."},
    {"timed", "Clock sync", "Keeps the clock right by checking it against time servers on the internet."},
    {"diskarbitrationd", "Disk mounting", "Mounts disks and memory cards when you connect them."},
    {"fseventsd", "File change tracker", "Records changes to files so backups, search and sync can find them."},
    {"kernelmanagerd", "Kernel extensions", "Loads kernel and system extensions."},
    {"runningboardd", "App lifecycle", "Decides which apps and processes may run and how much."},
    {"coreduetd", "Usage scheduling", "Decides when background work may run, based on how you use the Mac."},
    {"dasd", "Background task scheduler", "Schedules background tasks for times when they get in your way least."},
    {"symptomsd", "Network diagnostics", "Watches network connections to spot and report problems."},
    {"netbiosd", "Windows file sharing", "Finds and names computers for Windows file sharing."},
    {"screensharingd", "Screen Sharing", "Lets someone else see and control this Mac while screen sharing is on."},
    {"ScreenTimeAgent", "Screen Time", "Records how long apps and websites are used, for Screen Time."},
    {"triald", "Apple experiments", "Tries out new settings and features that Apple tests on some Macs."},
    {"AMPDeviceDiscoveryAgent", "Device discovery", "Finds iPhones, iPads and iPods connected to the Mac."},
    {"MobileDeviceUpdater", "iPhone updater", "Installs software updates on a connected iPhone or iPad."},
    {"storedownloadd", "App Store downloads", "Downloads apps and updates from the App Store."},
    {"appstoreagent", "App Store", "Checks the App Store for updates and handles purchases in the background."},
    {"commerce", "App Store purchases", "Handles App Store purchases and subscriptions."},
    {"ReportCrash", "Crash reporter", "Writes a report when an app crashes. Busy for a moment after a crash."},
    {"spindump", "Hang reporter", "Records what an app was doing when it hung or ran slowly."},
    {"sysmond", "System monitor", "Supplies process and system figures to monitoring tools."},
    {"tccd", "Privacy permissions", "Keeps track of which apps may use the camera, microphone, files and other private data."},
    {"AirPlayXPCHelper", "AirPlay", "Sends sound and video to AirPlay speakers and TVs."},
    {"AirPlayUIAgent", "AirPlay", "Sends sound and video to AirPlay speakers and TVs."},
    {"VTDecoderXPCService", "Video decoding", "Decodes video for apps that play it. Busy while video plays."},
    {"VTEncoderXPCService", "Video encoding", "Encodes video for apps that record or export it. Busy while video is recorded or exported."},
    {"QuickLookUIService", "Quick Look", "Shows quick previews of files when you press the Space bar."},
    {"quicklookd", "Quick Look", "Shows quick previews of files when you press the Space bar."},
    {"com.apple.quicklook.ThumbnailsAgent", "Thumbnails", "Makes the small previews of files shown in Finder."},
    {"AppleSpell", "Spelling", "Checks spelling and grammar as you type."},
    {"TextInputMenuAgent", "Input menu", "Shows the menu of keyboards and input sources in the menu bar."},
    {"universalaccessd", "Accessibility", "Runs accessibility features such as the screen reader, zoom and the on-screen keyboard."},
    {"chronod", "Widgets", "Keeps widgets on the desktop and in Notification Center up to date."},
    {"WallpaperAgent", "Wallpaper", "Draws the desktop picture, moving wallpapers included."},
    {"talagent", "Window restore", "Reopens your windows when apps and the Mac start again."},
    {"mediaremoted", "Now Playing", "Tracks what is playing so the media keys and Now Playing can control it."},
    {"gamecontrollerd", "Game controllers", "Connects game controllers to games."},
    {"audioaccessoryd", "AirPods", "Connects AirPods and switches them between your devices."},
    {"coreservicesd", "Core services", "Helps the rest of the system open apps and files."},
    {"deleted", "Space reclaimer", "Frees purgeable disk space when the disk fills up."},
    {"storagekitd", "Disk management", "Formats, partitions and repairs disks."},
    {"biomed", "Activity history", "Stores app and device activity used for suggestions."},
    {"BiomeAgent", "Activity history", "Stores app and device activity used for suggestions."},
    {"intelligenceplatformd", "Apple Intelligence", "Runs Apple Intelligence features on the Mac and keeps what they know of your data."},
    {"dmd", "Device management", "Applies settings from the school or company that manages this Mac."},
    {"ManagedClient", "Device management", "Applies settings from the school or company that manages this Mac."},
    {"zsh", "zsh shell", "A command-line shell, usually opened by Terminal."},
    {"bash", "bash shell", "A command-line shell, usually opened by Terminal."},
    {"node", "Node.js", "Runs JavaScript programs and developer tools."},
    {"python3", "Python", "Runs a Python program."},
    {"Python", "Python", "Runs a Python program."},
    {"java", "Java", "Runs a Java program."},
    {"ssh", "SSH", "Connects to another computer over a secure remote login."},
    {"git", "Git", "Tracks changes to files for developers. Busy while it works on a large repository."},
};

// Fallbacks for macOS names that carry a changing ending.
// "com.apple.WebKit.WebContent.Development" has no row in kRows but begins with the first prefix
// here, so it reads as "Web content". Rules are tried from top to bottom and the first match wins,
// so a longer prefix must stand above a shorter one that it begins with; a plain
// "com.apple.WebKit" row, for example, would have to come last of the WebKit rows. "mdworker" also
// covers the bare name, while "mdworker_shared" is met earlier by its row in kRows.
constexpr Row kPrefixRows[] = {
    {"com.apple.WebKit.WebContent", "Web content", "Renders a web page for Safari or another app using WebKit."},
    {"com.apple.WebKit.Networking", "Web networking", "Loads web pages and downloads for WebKit apps."},
    {"com.apple.WebKit.GPU", "Web graphics", "Draws web page graphics, video and WebGL for WebKit apps."},
    {"mdworker", "Spotlight file reader", "Reads new and changed files so Spotlight can search them."},
};

// Names as a Linux process reports them (the executable's file name, or the kernel thread's name).
constexpr Row kLinuxRows[] = {
    {"systemd", "Service manager", "Starts the system's services and your session's services and keeps them running. Ending it ends the system or your session."},
    {"init", "Service manager", "Starts the system's services and your session's services and keeps them running. Ending it ends the system or your session."},
    {"kthreadd", "Linux kernel", "Starts the kernel's own threads, which are grouped under it. Their CPU use is work the kernel does for the whole system."},
    {"Xorg", "Display server", "Draws windows on screen and passes keyboard and mouse input to apps. Busy when many windows, displays or animations are active."},
    {"Xwayland", "Display server", "Draws windows on screen and passes keyboard and mouse input to apps. Busy when many windows, displays or animations are active."},
    {"gnome-shell", "GNOME Shell", "Runs the GNOME desktop: the top bar, the overview, notifications and the windows. Ending it restarts it or logs you out."},
    {"gnome-session-binary", "GNOME session", "Starts your GNOME session and the helpers it needs. Ending it logs you out."},
    {"plasmashell", "Plasma desktop", "Draws the KDE Plasma panels, desktop and widgets."},
    {"ksmserver", "Plasma session", "Runs your KDE Plasma session. Ending it logs you out."},
    {"kwin_x11", "KWin window manager", "Places, decorates and animates the windows of the KDE Plasma desktop."},
    {"kwin_wayland", "KWin window manager", "Places, decorates and animates the windows of the KDE Plasma desktop."},
    {"xfwm4", "Xfce window manager", "Places, decorates and moves the windows of the Xfce desktop."},
    {"xfce4-panel", "Xfce panel", "Draws the Xfce panels with their menus, launchers and status icons."},
    {"xfdesktop", "Xfce desktop", "Draws the Xfce desktop picture and icons."},
    {"xfce4-session", "Xfce session", "Runs your Xfce session. Ending it logs you out."},
    {"cinnamon", "Cinnamon desktop", "Runs the Cinnamon desktop: its panel, menus and windows."},
    {"mate-panel", "MATE panel", "Draws the MATE panels with their menus, launchers and status icons."},
    {"marco", "MATE window manager", "Places, decorates and moves the windows of the MATE desktop."},
    {"openbox", "Openbox window manager", "Places, decorates and moves windows."},
    {"gdm3", "Login screen", "Shows the login screen and starts your desktop session."},
    {"sddm", "Login screen", "Shows the login screen and starts your desktop session."},
    {"lightdm", "Login screen", "Shows the login screen and starts your desktop session."},
    {"gdm-session-worker", "Login session", "Runs your login session. Ending it logs you out."},
    {"login", "Login session", "Runs your login session. Ending it logs you out."},
    {"agetty", "Console login", "Waits for someone to log in on a text console."},
    {"pipewire", "PipeWire", "Carries sound and camera video between apps and devices."},
    {"pipewire-pulse", "PulseAudio bridge", "Lets apps made for PulseAudio play and record sound through PipeWire."},
    {"wireplumber", "Audio session manager", "Decides which speakers, microphones and cameras apps use, and how loud."},
    {"pulseaudio", "Sound server", "Mixes the sound of every app and sends it to your speakers or headphones."},
    {"dbus-daemon", "Message bus", "Passes messages between system services and apps. Most of the desktop stops working without it."},
    {"dbus-broker", "Message bus", "Passes messages between system services and apps. Most of the desktop stops working without it."},
    {"dbus-broker-launch", "Message bus", "Passes messages between system services and apps. Most of the desktop stops working without it."},
    {"NetworkManager", "Network connections", "Connects to wired, Wi-Fi and mobile networks and keeps the connection up."},
    {"wpa_supplicant", "Wi-Fi security", "Joins protected Wi-Fi networks and handles their keys."},
    {"ModemManager", "Mobile broadband", "Talks to mobile broadband modems for the network connections."},
    {"dhclient", "Network address", "Gets an address from the network and renews it when it runs out."},
    {"avahi-daemon", "Local network discovery", "Finds printers, shares and other devices on the local network."},
    {"systemd-journald", "System log", "Collects log messages from the system and apps."},
    {"rsyslogd", "System log", "Collects log messages from the system and apps."},
    {"systemd-logind", "Login sessions", "Keeps track of who is logged in, and handles the power button, the lid and sleep."},
    {"systemd-udevd", "Device manager", "Sets up devices as they are found at start-up or plugged in."},
    {"systemd-resolved", "Name lookups", "Looks up web addresses for apps and remembers the answers."},
    {"systemd-timesyncd", "Clock sync", "Keeps the clock right by checking it against time servers on the internet."},
    {"chronyd", "Clock sync", "Keeps the clock right by checking it against time servers on the internet."},
    {"ntpd", "Clock sync", "Keeps the clock right by checking it against time servers on the internet."},
    {"systemd-oomd", "Low-memory killer", "Ends the processes using the most memory when memory runs out, so the system stays usable."},
    {"polkitd", "Administrator permissions", "Decides whether an app may do something that needs an administrator, and asks for a password when it must."},
    {"accounts-daemon", "User accounts", "Tells the login screen and settings about the user accounts on this computer."},
    {"udisksd", "Disk mounting", "Mounts disks and memory cards when you connect them."},
    {"upowerd", "Power management", "Tracks battery and power state, and handles sleep and wake."},
    {"power-profiles-daemon", "Power modes", "Switches between the power saver, balanced and performance modes."},
    {"thermald", "Temperature monitor", "Watches the temperature and slows the processor down when needed to stay cool."},
    {"irqbalance", "Interrupt balancing", "Spreads the work of hardware interrupts across processor cores."},
    {"rtkit-daemon", "Realtime scheduling", "Gives sound and video programs the priority they need to play without gaps."},
    {"colord", "Color profiles", "Keeps the color profiles of displays and printers."},
    {"fwupd", "Firmware updates", "Checks for and installs firmware updates for your computer and devices."},
    {"packagekitd", "Package manager", "Installs and updates software for the desktop's software and update tools."},
    {"gvfsd", "Virtual file systems", "Lets apps open network shares, phones, the trash and other places that are not plain folders."},
    {"tracker-miner-fs-3", "File indexer", "Indexes your files so the desktop can search them. Busy after big file changes."},
    {"tracker-extract-3", "File indexer", "Indexes your files so the desktop can search them. Busy after big file changes."},
    {"baloo_file", "File indexer", "Indexes your files so the desktop can search them. Busy after big file changes."},
    {"baloo_file_extractor", "File indexer", "Indexes your files so the desktop can search them. Busy after big file changes."},
    {"evolution-source-registry", "Calendar and contacts", "Keeps your calendars, contacts and tasks available to apps."},
    {"evolution-calendar-factory", "Calendar and contacts", "Keeps your calendars, contacts and tasks available to apps."},
    {"evolution-addressbook-factory", "Calendar and contacts", "Keeps your calendars, contacts and tasks available to apps."},
    {"goa-daemon", "Online accounts", "Keeps you signed in to the online accounts you added in Settings."},
    {"ibus-daemon", "Input methods", "Lets you type other languages and scripts through input methods."},
    {"fcitx5", "Input methods", "Lets you type other languages and scripts through input methods."},
    {"xdg-document-portal", "Desktop portal", "Lets apps open files, take screenshots and share the screen through the desktop, with your permission."},
    {"xdg-permission-store", "Desktop portal", "Lets apps open files, take screenshots and share the screen through the desktop, with your permission."},
    {"at-spi-bus-launcher", "Accessibility", "Runs accessibility features such as the screen reader, zoom and the on-screen keyboard."},
    {"at-spi2-registryd", "Accessibility", "Runs accessibility features such as the screen reader, zoom and the on-screen keyboard."},
    {"gnome-keyring-daemon", "Password keyring", "Keeps your saved passwords and keys, unlocked when you log in."},
    {"kwalletd5", "Password keyring", "Keeps your saved passwords and keys, unlocked when you log in."},
    {"kwalletd6", "Password keyring", "Keeps your saved passwords and keys, unlocked when you log in."},
    {"ssh-agent", "SSH keys", "Holds your unlocked SSH keys so you type the passphrase only once."},
    {"gpg-agent", "GnuPG keys", "Holds your unlocked GnuPG keys for signing and encryption."},
    {"kded5", "KDE services", "Runs KDE background services such as network status and device notifications."},
    {"kded6", "KDE services", "Runs KDE background services such as network status and device notifications."},
    {"gnome-terminal-server", "Terminal", "Runs the windows and tabs of GNOME Terminal. Ending it closes them all."},
    {"cupsd", "Printing", "Sends documents to printers and keeps the print queue."},
    {"cups-browsed", "Printer discovery", "Finds printers shared on the network and adds them."},
    {"sshd", "SSH server", "Accepts remote logins over SSH. Ending it stops new remote logins."},
    {"cron", "Scheduled tasks", "Runs commands at the times set by the system or by you."},
    {"anacron", "Scheduled tasks", "Runs commands at the times set by the system or by you."},
    {"exim4", "Mail server", "Delivers mail sent by the system and its programs."},
    {"sudo", "Administrator command", "Runs a command with administrator rights."},
    {"containerd", "Container runtime", "Runs software containers."},
    {"dockerd", "Container engine", "Builds, runs and connects software containers."},
};

// Fallbacks for Linux names with a changing ending, such as "kworker/0:1" or "kswapd0". The slash,
// dash or dot at the end of some prefixes keeps them narrow: "irq/" does not reach "irqbalance",
// and "python3." takes "python3.12" but not "python3", which has its own row in kRows. Where a
// whole name needs a better text than its family, it gets a row in kLinuxRows, which is searched
// first: "ibus-daemon" is found there, and "ibus-x11" falls through to "ibus-". No prefix here
// begins another, so their present order does not affect the result.
constexpr Row kLinuxPrefixRows[] = {
    {"kworker", "Kernel worker", "Does work the kernel puts off for later, such as writing to disks. Busy under heavy disk or device activity."},
    {"ksoftirqd", "Kernel interrupt work", "Finishes the work of hardware interrupts. Busy under heavy network or disk traffic."},
    {"kswapd", "Memory reclaimer", "Frees memory by dropping or swapping out pages no one is using. Busy when memory is short."},
    {"jbd2/", "File system journal", "Writes the journal of an ext4 file system to disk."},
    {"irq/", "Interrupt handler", "Handles the interrupts of one device."},
    {"gvfs", "Virtual file systems", "Lets apps open network shares, phones, the trash and other places that are not plain folders."},
    {"gsd-", "GNOME settings", "Applies GNOME settings for power, keyboard, sound, displays and more."},
    {"ibus-", "Input methods", "Lets you type other languages and scripts through input methods."},
    {"xdg-desktop-portal", "Desktop portal", "Lets apps open files, take screenshots and share the screen through the desktop, with your permission."},
    {"python3.", "Python", "Runs a Python program."},
};
// clang-format on

Entry entry(const Row &row)
{
    // The values are passed by position, title first and description second. Both are QStrings, so
    // swapping them would still compile and would show the description as the title. Reading the
    // literals as UTF-8 lets a row hold characters outside ASCII. The strings made here own their
    // text and no longer depend on the array.
    return Entry{QString::fromUtf8(row.title), QString::fromUtf8(row.about)};
}

// Builds the whole-name table from one of the constant arrays. Taking the array by reference keeps
// its length in the type, so N is deduced and a row added to the array is picked up with no count
// to update. It does the full conversion on each call, which is why table() and linuxTable() call
// it once and keep the result.
template <std::size_t N> QHash<QString, Entry> makeTable(const Row (&rows)[N])
{
    QHash<QString, Entry> table;
    // Room for all the rows is set aside up front so the hash does not have to grow and rehash
    // while it is filled. The cast is there because QHash counts in the signed qsizetype while N
    // is an unsigned size_t.
    table.reserve(static_cast<qsizetype>(N));
    // Inserting a key that is already present replaces its value, so if an array held the same
    // name twice, the lower row would win without any warning. This is the reverse of the prefix
    // rules, where the upper row wins. The order of the rows is otherwise of no importance here,
    // since a hash keeps none.
    for (const Row &row : rows)
        table.insert(QString::fromUtf8(row.name), entry(row));
    return table;
}

// Builds the prefix list from one of the constant arrays, with N deduced as in makeTable(). The
// result is a vector and not a hash because a prefix test cannot be answered by hashing the full
// name, and because the order of the rows has a meaning that must survive: find() stops at the
// first rule that fits.
template <std::size_t N> std::vector<PrefixRule> makeRules(const Row (&rows)[N])
{
    std::vector<PrefixRule> rules;
    // With the capacity set first, the vector allocates once and the entries are not moved while
    // it fills.
    rules.reserve(N);
    // Rows are appended in array order, which makes the order in the source the order of
    // precedence. Nothing is sorted or checked for duplicates: a second rule with the same prefix
    // would be kept but could not be reached, as the first one would match before it.
    for (const Row &row : rows)
        rules.emplace_back(QString::fromUtf8(row.name), entry(row));
    return rules;
}

// Searches one pair of tables, whole names first and prefixes second. The result points into the
// table or the rule list that was passed in, so it is valid only as long as that container lives
// and is not changed; lookup() passes the function-local statics, which meet both conditions. Null
// means that neither part matched. The order lets a specific row override its family: "gvfsd" is
// answered by the hash, and "gvfsd-trash" by the prefix "gvfs".
const Entry *find(const QHash<QString, Entry> &table, const std::vector<PrefixRule> &rules, const QString &name)
{
    // The usual case ends here with one hash lookup, before any prefix is compared. The whole name
    // has to match: "systemd" does not stand in for "systemd-homed", which has no row and stays
    // unknown. Using the iterator keeps a reference to the stored value; QHash::value() would
    // return a copy, whose address could not be handed out.
    if (const auto it = table.constFind(name); it != table.constEnd())
        return &it.value();
    // The binding must be a reference. The function returns the address of e, and with a plain
    // "auto" that would be the address inside a copy that is gone when the loop moves on. The scan
    // is linear, which is cheap for lists this short: four macOS rules and ten Linux ones.
    for (const auto &[prefix, e] : rules) {
        // The test is case-sensitive and is also true when the name equals the prefix, so
        // "kworker" alone matches its rule. A name shorter than the prefix cannot match, which
        // means an empty name passes all the present rules and ends as not found.
        if (name.startsWith(prefix))
            return &e;
    }
    // A miss is an ordinary result, not an error: lookup() uses it to move on to the next pair.
    return nullptr;
}

} // namespace

// Whole macOS names, together with tools found on both systems, such as "bash", "git" and "ssh". A
// Linux process with one of those names is answered from here too, which is why kLinuxRows does
// not repeat them. The reference stays good until the statics are destroyed at program exit, so
// callers may keep it while the program runs.
const QHash<QString, Entry> &table()
{
    // A function-local static is built on the first call, so start-up does not pay for it, and C++
    // makes concurrent first calls wait until one of them has finished building it. After that the
    // table is const, and threads can read it together without a lock.
    static const QHash<QString, Entry> t = makeTable(kRows);
    return t;
}

// The macOS prefixes in order of precedence. A caller that walks this list itself must try table()
// first and stop at the first match, as find() does, or it may get a different answer from
// lookup().
const std::vector<PrefixRule> &prefixRules()
{
    // Built once and kept, so the pointers that find() takes into it stay valid between calls.
    static const std::vector<PrefixRule> r = makeRules(kPrefixRows);
    return r;
}

// Whole Linux names only. It is not a full list of what can be recognised on Linux: shared tools
// are in table(), and families such as "kworker/0:1" are in linuxPrefixRules(). A caller that
// wants the complete answer for a name should use lookup().
const QHash<QString, Entry> &linuxTable()
{
    // Separate from the macOS table and built only when first needed: as long as each name is
    // found in the macOS pair, this conversion does not run at all.
    static const QHash<QString, Entry> t = makeTable(kLinuxRows);
    return t;
}

// The last list to be tried, after both whole-name tables and the macOS prefixes. "python3.12"
// gets this far: it equals no row, begins with no macOS prefix, and is then matched here by
// "python3.".
const std::vector<PrefixRule> &linuxPrefixRules()
{
    // The static fixes the order of the rules for the whole run; nothing can add or move one after
    // the first call.
    static const std::vector<PrefixRule> r = makeRules(kLinuxPrefixRows);
    return r;
}

// Finds the entry for a process name, or nothing. The system the program runs on is not consulted:
// both pairs are searched in a fixed order, so a name gives the same answer everywhere. Four steps
// are possible: macOS names, macOS prefixes, Linux names, Linux prefixes. "Finder" stops at the
// first, "cupsd" at the third and "kswapd0" at the fourth. The name is used exactly as given, with
// no trimming of paths or spaces, so "/usr/bin/git" is not found while "git" is.
std::optional<Entry> lookup(const QString &name)
{
    // The macOS pair goes first and therefore wins when a name would fit both. That includes its
    // prefixes: a new row in kPrefixRows is tried before the whole names in kLinuxRows, so a
    // prefix such as "system" would take "systemd" and its relatives away from their own rows.
    const Entry *e = find(table(), prefixRules(), name);
    // Reached only after a complete miss, so Linux rows fill gaps and never replace a macOS text.
    // To give a name a different wording on Linux, adding it to kLinuxRows is not enough while
    // kRows also has it; the row there would still answer first.
    if (!e)
        e = find(linuxTable(), linuxPrefixRules(), name);
    // An empty optional lets the caller tell an unknown process from a known one and choose its
    // own fallback, such as the raw name. Returning an Entry with empty strings would blur that
    // difference.
    if (!e)
        return std::nullopt;
    // The entry is copied out, so the caller can keep or change it without touching the shared
    // table. The copy is cheap, because QString shares its text until one side is modified.
    return *e;
}

} // namespace corvint::FriendlyNames
