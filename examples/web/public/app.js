// Fills the list from the JSON API; each entry links to its own page.
fetch("/api/messages")
  .then((response) => response.json())
  .then((messages) => {
    const list = document.getElementById("messages");
    list.replaceChildren();
    for (const message of messages) {
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.href = "/messages/" + message.id;
      link.textContent = message.name;
      item.append(link, ": " + message.text);
      list.append(item);
    }
    list.dataset.loaded = messages.length;
  });
