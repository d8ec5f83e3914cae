// The INDI driver's way to the mount: the Alpaca API of a running vorkii on
// one keep-alive HTTP connection. Every call is bounded by its time-out; a
// connection that the server closed between calls is opened again once.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorkii::indi {

// The service cannot be reached, or answered outside HTTP.
class ServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member answered an Alpaca error: its number and message.
class AlpacaError : public std::runtime_error {
 public:
  AlpacaError(int errorNumber, const std::string& message) : std::runtime_error(message), number(errorNumber) {}
  int number;
};

class AlpacaClient {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Reply {
    int status = 0;
    std::string body;
  };

  AlpacaClient(std::string host, int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~AlpacaClient();
  AlpacaClient(const AlpacaClient&) = delete;
  AlpacaClient& operator=(const AlpacaClient&) = delete;

  // The Value of a telescope member; AlpacaError for a non-zero
  // ErrorNumber, ServiceError for anything other than an Alpaca answer.
  nlohmann::json get(const std::string& member, const Params& query = {});
  nlohmann::json put(const std::string& member, const Params& form = {});
  // A plain request (the question resource): status and body.
  Reply request(const std::string& method, const std::string& path, const std::string& form = "");

  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  void connect();
  void close();
  bool exchange(const std::string& text, Reply& reply);
  nlohmann::json value(const std::string& member, const Reply& reply);

  std::string host_;
  int port_;
  std::chrono::milliseconds timeout_;
  int fd_ = -1;
  unsigned transaction_ = 0;
};

// "a=1&b=x%20y": the form encoding of `params`.
std::string EncodeForm(const AlpacaClient::Params& params);

}  // namespace vorkii::indi
